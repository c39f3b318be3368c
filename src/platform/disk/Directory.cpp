#include "platform/disk/Directory.h"

#include <algorithm>
#include <cstring>

namespace hueza::disk {

namespace {

using ShortName = std::array<uint8_t, 11>;

// One part of a name (the base or the extension) as the directory stores it, upper case; false
// for a character DOS takes for no name's.
bool PutPart(std::string_view part, uint8_t* to, bool blanks) {
    if (!part.empty() && part.back() == ' ') return false;  // a name is shown without its padding
    for (size_t i = 0; i < part.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(part[i]);
        if (IsSjisLead(c) && i + 1 < part.size()) {  // a Shift-JIS pair goes as it is
            *to++ = c;
            c = static_cast<uint8_t>(part[++i]);
        } else if ((c < 0x21 && !(c == ' ' && blanks)) || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr) {
            return false;
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<uint8_t>(c - 'a' + 'A');
        }
        *to++ = c;
    }
    return true;
}

// "qk.cfg" as the directory stores it, "QK      CFG"; false for what DOS would not take as a name.
// A blank inside a part ("MY DIR") is taken only to find a name that is there: DOS, mtools and
// fsck make and read it, and the directory shows it so, but a new file gets none.
bool ToShortName(std::string_view name, ShortName& out, bool blanks = false) {
    out.fill(' ');
    const size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot), ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || base[0] == ' ') return false;
    if (!PutPart(base, out.data(), blanks) || !PutPart(ext, out.data() + 8, blanks)) return false;
    if (out[0] == entry::Deleted) out[0] = entry::StoredE5;
    return true;
}

std::string DisplayName(const uint8_t* p) {
    const auto part = [p](size_t from, size_t length) {
        std::string s(reinterpret_cast<const char*>(p + from), length);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    std::string name = part(entry::Name, 8);
    if (!name.empty() && name[0] == entry::StoredE5) name[0] = static_cast<char>(entry::Deleted);
    const std::string ext = part(entry::Name + 8, 3);
    return ext.empty() ? name : name + "." + ext;
}

}  // namespace

bool IsDosName(std::string_view name) {
    ShortName stored;
    return ToShortName(name, stored);
}

bool SameDosName(std::string_view a, std::string_view b) {
    ShortName x, y;
    return ToShortName(a, x, true) && ToShortName(b, y, true) && x == y;
}

size_t FindSeparator(std::string_view path, size_t from) {
    for (size_t i = from; i < path.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(path[i]);
        if (c == '/' || c == '\\') return i;
        if (IsSjisLead(c) && i + 1 < path.size() && path[i + 1] != '/') ++i;  // '/' is never a trail byte
    }
    return std::string_view::npos;
}

Entry ParseEntry(const uint8_t* p, uint64_t place) {
    Entry e;
    e.name = DisplayName(p);
    e.attributes = p[entry::Attributes];
    e.time = Le16(p + entry::Time);
    e.date = Le16(p + entry::Date);
    e.firstCluster = Le16(p + entry::FirstCluster);
    e.size = Le32(p + entry::FileSize);
    e.place = place;
    return e;
}

bool EncodeEntry(const Entry& e, entry::Bytes& bytes) {
    bytes.fill(0);
    ShortName name;
    if (!ToShortName(e.name, name)) return false;
    std::copy(name.begin(), name.end(), bytes.begin() + entry::Name);
    bytes[entry::Attributes] = e.attributes;
    Put16(&bytes[entry::Time], e.time);
    Put16(&bytes[entry::Date], e.date);
    Put16(&bytes[entry::FirstCluster], e.firstCluster);
    Put32(&bytes[entry::FileSize], e.size);
    return true;
}

Result FindNamed(const std::vector<Entry>& entries, std::string_view name, const Entry*& found) {
    found = nullptr;
    for (const Entry& e : entries) {
        if (!SameDosName(e.name, name)) continue;
        if (found != nullptr) return {FileFailure::Broken, Told("%s: named twice in its directory", e.name)};
        found = &e;
    }
    return {};
}

}  // namespace hueza::disk
