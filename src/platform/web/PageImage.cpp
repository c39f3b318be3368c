#include "platform/web/PageImage.h"

#include <emscripten.h>

#include "disk/Search.h"

// The page's side (page.js, pageImage): offsets pass as doubles, whole below 2^53.
EM_JS(double, PageImageSize, (), { return Module.page.image.size(); });
EM_ASYNC_JS(int, PageImageRead, (double offset, uint8_t* out, int size),
            { return await Module.page.image.read(offset, out, size); });
EM_JS(int, PageImageWrite, (double offset, const uint8_t* bytes, int size),
      { return Module.page.image.write(offset, bytes, size); });
// Not an image: the page takes the file whole as a plain target (1), or refuses it (0).
EM_ASYNC_JS(int, PageNotImage, (const char* why), { return await Module.page.image.notImage(UTF8ToString(why)); });
// The targets found, one IMAGE::PATH a line: the index of the one to open (the user's choice
// among several), or -1.
EM_ASYNC_JS(int, PageChooseTarget, (const char* found, const char* problems),
            { return await Module.page.image.choose(UTF8ToString(found), UTF8ToString(problems)); });
EM_JS(void, PageImageRefused, (const char* word, const char* detail),
      { Module.page.image.refused(UTF8ToString(word), UTF8ToString(detail)); });
// The local date and time as DOS packs them: date in the high half.
EM_JS(uint32_t, PageDosNow, (), {
    const d = new Date();
    const year = Math.min(Math.max(d.getFullYear(), 1980), 2107);
    const date = ((year - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate();
    const time = (d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1);
    return ((date << 16) | time) >>> 0;
});

namespace hueza {

PageStorage::PageStorage() : size_(static_cast<uint64_t>(PageImageSize())) {}

FileFailure PageStorage::Read(uint64_t offset, std::span<uint8_t> bytes) {
    if (offset > size_ || bytes.size() > size_ - offset) return FileFailure::Io;
    const bool read = PageImageRead(static_cast<double>(offset), bytes.data(), static_cast<int>(bytes.size())) != 0;
    return read ? FileFailure::None : FileFailure::Io;
}

FileFailure PageStorage::Write(uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset > size_ || bytes.size() > size_ - offset) return FileFailure::Io;
    const bool written = PageImageWrite(static_cast<double>(offset), bytes.data(), static_cast<int>(bytes.size())) != 0;
    return written ? FileFailure::None : FileFailure::Io;
}

namespace {

// Apart from OpenPageImage (here, and in the link's optimiser by its bound on a single caller's
// inlining): the browser compiles a function whole at its first call, and a plain file, the
// usual one, never comes here.
[[gnu::noinline]] PageOpen OpenInImage(const std::string& name, const disk::FileMark& mark, PageImage& target) {
    std::vector<std::string> problems;
    const std::vector<disk::ImagePath> found = disk::FindTargets(*target.image, name, mark, problems);
    std::string listing, problemLines;
    for (const disk::ImagePath& p : found) listing += disk::JoinImagePath(p) + "\n";
    for (const std::string& p : problems) problemLines += p + "\n";
    const int chosen = PageChooseTarget(listing.c_str(), problemLines.c_str());
    if (chosen < 0 || static_cast<size_t>(chosen) >= found.size()) return PageOpen::Refused;
    const disk::ImagePath& path = found[static_cast<size_t>(chosen)];
    if (const disk::Result opened = disk::OpenPath(*target.image, path, target.volume, target.entry); !opened) {
        PageImageRefused("unreadable", opened.error.c_str());
        return PageOpen::Refused;
    }
    if (target.image->WriteProtected()) {
        PageImageRefused("protected", "");
        return PageOpen::Refused;
    }
    // The search's paths are spelt as the directories store them.
    target.path = path.path;
    const size_t slash = target.path.rfind('/');
    const std::string directory = slash == 0 ? "/" : target.path.substr(0, slash);
    target.files = std::make_unique<disk::VolumeFiles>(*target.volume, nullptr, [] {
        const uint32_t now = PageDosNow();
        return disk::DosStamp{static_cast<uint16_t>(now >> 16), static_cast<uint16_t>(now)};
    });
    target.dos = std::make_unique<HostDos>(directory, *target.files);
    return PageOpen::Opened;
}

}  // namespace

PageOpen OpenPageImage(const std::string& name, const disk::FileMark& mark, PageImage& target, bool& plainTaken) {
    std::string error;
    target.image = disk::Image::Open(target.storage, name, error);
    if (!target.image) {
        plainTaken = PageNotImage(error.c_str()) != 0;
        return PageOpen::Plain;
    }
    return OpenInImage(name, mark, target);
}

}  // namespace hueza
