/*
 * Carries out the DOS file calls on a FAT volume through ids that index a table of open files,
 * each holding its whole content in memory. Opening normalises the path, checks it against the
 * volume and the files still being made, and loads the bytes of a file that is to be kept. Reads,
 * seeks and lengths then work on memory alone. Writes part ways: an existing file's go to the
 * image at once, a created file's wait for Close, which therefore has to be called for the file to
 * appear. Calls that change the image ask the guard first, when there is one.
 */
#include "platform/disk/VolumeFiles.h"

#include <algorithm>

namespace hueza::disk {

namespace {

// Days from 1970-01-01 to the civil date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so that a leap day falls at its end: January and February
    // belong to the year before. 1980-01-01 becomes year 1979, day 306 of it, and comes out as
    // 3652 days.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0: the whole string is the leaf. The
// root's leaf is empty.
std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// The volume and the guard are borrowed and must outlive this object. The guard may be null, which
// means no check and no lock; an empty now gives created files a zero stamp.
VolumeFiles::VolumeFiles(Volume& volume, ImageGuard* guard, std::function<DosStamp()> now)
    : volume_(volume), guard_(guard), now_(std::move(now)) {}

FileStamp VolumeFiles::ToFileStamp(DosStamp stamp) {
    // A zero or out-of-range month or day is brought to the nearest one the calendar formula
    // takes, so an entry with no date at all (0) reads as 1980-01-01, 315532800 seconds.
    const unsigned day = std::max(1u, stamp.date & 31u), month = std::clamp((stamp.date >> 5) & 15u, 1u, 12u);
    const int64_t days = DaysFromCivil(1980 + (stamp.date >> 9), month, day);
    const int64_t seconds =
        days * 86400 + (stamp.time >> 11) * 3600 + ((stamp.time >> 5) & 63) * 60 + (stamp.time & 31) * 2;
    return {static_cast<uint64_t>(std::max<int64_t>(seconds, 0)), 0};
}

DosStamp VolumeFiles::ToDosStamp(const FileStamp& stamp) {
    // Whole days and the seconds within the day are split here, as the DOS date and time words are
    // built apart.
    const int64_t days = static_cast<int64_t>(stamp.seconds / 86400);
    const uint64_t second = stamp.seconds % 86400;
    // Back from days to the civil date, the same algorithm turned round.
    const int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March: 0 is March, 10 January, 11 February. Day 3652 gives doy 306, so
    // mp 10, d 1, m 1, and the year below gets back the one that January and February had lent:
    // 1980.
    const unsigned mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    if (y < 1980) return {(1 << 5) | 1, 0};
    // Seven bits of year end at 2107; later stamps are held at its last moment, 23:59:58, rather
    // than wrapping round to 1980.
    if (y > 2107) return {static_cast<uint16_t>(127 << 9 | 12 << 5 | 31), 0xBF7D};
    // DOS keeps seconds in steps of two, so an odd second is lost: 13:45:31 is stored as 15 in the
    // low bits and reads back as 13:45:30.
    return {static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d),
            static_cast<uint16_t>(second / 3600 << 11 | second / 60 % 60 << 5 | second % 60 / 2)};
}

// '/' is never a trail byte.
std::string VolumeFiles::Parent(std::string_view path) {
    // "/QK98/QK98.COM" gives "/QK98", while "/A.COM" gives "/" and not an empty string.
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? std::string("/") : std::string(path.substr(0, slash));
}

std::string VolumeFiles::Normal(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        // A Shift-JIS trail byte may have the backslash's value, so a bare search for '\\' could
        // cut a character in two.
        const size_t cut = FindSeparator(path);
        const std::string_view part = path.substr(0, cut);
        path = cut == std::string_view::npos ? "" : path.substr(cut + 1);
        if (part == "..") {
            // ".." above the root is dropped, as the root has no parent: "/../A.COM" is "/A.COM".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
    }
    // Rebuilt with one slash before each part, so doubled and trailing slashes vanish and Parent
    // and Leaf can rely on the form.
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The volume's kind and its one line, as the files interface answers them.
FileResult VolumeFiles::Fail(const Result& result) {
    FileResult failed{result.why, 0, result.error};
    failed.words = result.words;
    return failed;
}

FileResult VolumeFiles::Find(std::string_view path, disk::Entry& entry) {
    const Result found = volume_.Find(Normal(path), entry);
    return found ? FileResult{} : Fail(found);
}

FileResult VolumeFiles::MayWrite() const {
    // Asked again at each change and not remembered from the open, because the image may change in
    // between.
    if (guard_ == nullptr) return {};
    return {guard_->MayWrite()};
}

VolumeFiles::OpenFileState* VolumeFiles::Get(Id file) {
    // A negative id, one past the table and a closed one (an empty slot) all end as nullptr, which
    // callers answer with BadHandle.
    if (file < 0 || static_cast<size_t>(file) >= files_.size()) return nullptr;
    return files_[static_cast<size_t>(file)].get();
}

// Whether the file may be opened so: a file being made counts as there; only a file DOS would
// open read-write is opened.
FileFailure VolumeFiles::Refusal(const OpenFileState& state, Open how, const disk::Entry* existing) const {
    // A file being made is not on the volume before its Close, so only this table knows of it.
    // Without this look two opens could each write the same name when closed.
    for (const auto& open : files_) {
        if (open && open->created && open->directory == state.directory && SameDosName(open->name, state.name))
            return how == Open::CreateNew ? FileFailure::Exists : FileFailure::Denied;
    }
    // The order decides the answer: a read-only file met by CreateNew gives ReadOnly, not Exists.
    if (existing != nullptr && !existing->IsFile()) return FileFailure::Denied;
    if (existing != nullptr && (existing->attributes & disk::Entry::ReadOnly) != 0) return FileFailure::ReadOnly;
    if (how == Open::Existing) return existing == nullptr ? FileFailure::NotFound : FileFailure::None;
    if (how == Open::CreateNew && existing != nullptr) return FileFailure::Exists;
    if (how == Open::Append && existing == nullptr) return FileFailure::NotFound;  // as DOS: append makes no file
    if (!IsDosName(state.name)) return FileFailure::NotFound;
    return FileFailure::None;
}

DosFiles::Opened VolumeFiles::OpenFile(std::string_view path, Open how) {
    // Asked even for a file that will only be read, since every open here is a read-write one.
    if (FileResult refused = MayWrite(); refused.Failed()) return {-1, refused};
    auto state = std::make_unique<OpenFileState>();
    const std::string full = Normal(path);
    state->directory = Parent(full);
    state->name = Leaf(full);
    disk::Entry directory, existing;
    if (FileResult missing = Find(state->directory, directory); missing.Failed()) return {-1, missing};
    if (!directory.IsDirectory()) return {-1, {FileFailure::NotADirectory}};
    // The root can be found but is no file; counted as absent, it gives NotFound to
    // Open::Existing.
    const bool exists = volume_.Find(full, existing) && full != "/";
    if (const FileFailure refused = Refusal(*state, how, exists ? &existing : nullptr); Failed(refused))
        return {-1, {refused}};
    if (how == Open::Existing) {
        state->entry = existing;
    } else {
        // Nothing reaches the image yet: a file about to be replaced keeps its old content there
        // until Close.
        state->created = true;
        state->stamp = now_ ? now_() : DosStamp{};
        state->appended = exists && how == Open::Append;  // what is there is kept and added to
    }
    if (how == Open::Existing || state->appended) {
        if (const Result read = volume_.ReadFile(existing, state->bytes); !read) return {-1, Fail(read)};
        if (state->appended) state->position = state->bytes.size();
    }
    return {Keep(std::move(state)), {}};
}

DosFiles::Id VolumeFiles::Keep(std::unique_ptr<OpenFileState> state) {
    // The first free slot is used again, so an id kept after its Close may come to name another
    // file.
    for (size_t i = 0; i < files_.size(); ++i) {
        if (!files_[i]) {
            files_[i] = std::move(state);
            return static_cast<Id>(i);
        }
    }
    files_.push_back(std::move(state));
    return static_cast<Id>(files_.size() - 1);
}

DosFiles::Moved VolumeFiles::Read(Id file, uint8_t* buffer, size_t size) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {0, {FileFailure::BadHandle}};
    // At or past the end the answer is 0 bytes and no failure; the check also keeps the
    // subtraction below from wrapping.
    if (f->position >= f->bytes.size()) return {};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, f->bytes.size() - f->position));
    std::copy_n(f->bytes.begin() + static_cast<std::ptrdiff_t>(f->position), n, buffer);
    f->position += n;
    return {n, {}};
}

// An existing file takes the bytes in its own clusters and is read again from the disk, so that a
// read-back reads what the image holds; it never grows. A created file grows in memory.
DosFiles::Moved VolumeFiles::Write(Id file, const uint8_t* buffer, size_t size) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {0, {FileFailure::BadHandle}};
    const uint64_t end = f->position + size;
    if (f->created) {
        // A FAT entry holds the file's size in 32 bits.
        if (end > UINT32_MAX) return {0, {FileFailure::NoSpace}};
        // After a seek past the end the gap fills with zeros: 10 bytes held, position 20, 5
        // written make 25, with 10 to 19 zero.
        if (end > f->bytes.size()) f->bytes.resize(static_cast<size_t>(end));
        std::copy_n(buffer, size, f->bytes.begin() + static_cast<std::ptrdiff_t>(f->position));
        f->position = end;
        f->changed = true;
        return {size, {}};
    }
    // The whole write is refused, not cut to what fits.
    if (end > f->bytes.size()) return {0, {FileFailure::NoSpace}};
    if (FileResult refused = MayWrite(); refused.Failed()) return {0, refused};
    // WriteInPlace is given no offset, so the bytes start at the file's beginning: 20 written at
    // 100 send 120, the first 100 as last read.
    std::vector<uint8_t> bytes(f->bytes.begin(), f->bytes.begin() + static_cast<std::ptrdiff_t>(end));
    std::copy_n(buffer, size, bytes.begin() + static_cast<std::ptrdiff_t>(f->position));
    const Result written = volume_.WriteInPlace(f->entry, bytes);
    // Read back before the write's result is looked at: a write that failed halfway may have
    // changed the disk, and memory should follow it.
    const Result reread = volume_.ReadFile(f->entry, f->bytes);
    if (!written) return {0, Fail(written)};
    if (!reread) return {0, Fail(reread)};
    f->position = end;
    return {size, {}};
}

FileResult VolumeFiles::Seek(Id file, int64_t offset, From from) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {FileFailure::BadHandle};
    // The position may go past the end; only one before the start is refused.
    const int64_t to = (from == From::Start ? 0 : static_cast<int64_t>(f->position)) + offset;
    if (to < 0) return {FileFailure::Other};
    f->position = static_cast<uint64_t>(to);
    return {};
}

FileResult VolumeFiles::EndHere(Id file) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {FileFailure::BadHandle};
    if (f->created) {
        // Worked out before the resize, which would make the two lengths equal. A position past
        // the end cuts nothing and does not lengthen the file.
        f->changed = f->changed || f->position < f->bytes.size();
        f->bytes.resize(static_cast<size_t>(std::min<uint64_t>(f->position, f->bytes.size())));
        return {};
    }
    if (f->position == f->bytes.size()) return {};
    return {FileFailure::Denied};  // a file in the image keeps its length
}

FileResult VolumeFiles::Close(Id file) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {FileFailure::BadHandle};
    // The state leaves the table first, so the id is free whatever happens next; if the write
    // below fails, the bytes held are gone with it.
    const std::unique_ptr<OpenFileState> state = std::move(files_[static_cast<size_t>(file)]);
    if (state->locked && guard_ != nullptr) guard_->Unlock();
    // A file opened to add to and left as it was (whether it is there, asked by [F]) is not rewritten.
    if (!state->created || (state->appended && !state->changed)) return {};
    if (FileResult refused = MayWrite(); refused.Failed()) return refused;
    // Looked up anew, because the open kept only the directory's path.
    disk::Entry directory;
    if (FileResult missing = Find(state->directory, directory); missing.Failed()) return missing;
    const Result made = volume_.CreateOrReplace(directory, state->name, state->bytes, state->stamp);
    return made ? FileResult{} : Fail(made);
}

FileResult VolumeFiles::Lock(Id file) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {FileFailure::BadHandle};
    // A second Lock does not reach the guard, so the single Unlock in Close matches the single
    // lock taken.
    if (f->locked || guard_ == nullptr) return {};
    if (const FileFailure held = guard_->Lock(); Failed(held)) return {held};
    f->locked = true;
    return {};
}

FileResult VolumeFiles::Length(Id file, uint64_t& length) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {FileFailure::BadHandle};
    length = f->bytes.size();
    return {};
}

FileResult VolumeFiles::GetStamp(Id file, FileStamp& stamp) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {FileFailure::BadHandle};
    stamp = ToFileStamp(f->created ? f->stamp : DosStamp{f->entry.date, f->entry.time});
    return {};
}

// An existing file's entry is never written: the stamp set back is the one it has.
FileResult VolumeFiles::SetStamp(Id file, const FileStamp& stamp) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {FileFailure::BadHandle};
    // The stamp goes through DOS form, so GetStamp may give back a second less than was set.
    if (f->created) f->stamp = ToDosStamp(stamp);
    return {};
}

// A label shows as a directory: DOS opens neither as a file.
uint8_t VolumeFiles::DosAttributes(const disk::Entry& entry) {
    uint8_t attributes = 0;
    if ((entry.attributes & disk::Entry::ReadOnly) != 0) attributes |= ReadOnlyAttribute;
    if (!entry.IsFile()) attributes |= DirectoryAttribute;
    return attributes;
}

FileResult VolumeFiles::Look(std::string_view path, Looked& looked) {
    disk::Entry entry;
    // Only the volume is asked: a file still being made is not found before its Close.
    if (FileResult missing = Find(path, entry); missing.Failed()) return missing;
    looked.kind = entry.IsFile() ? Looked::Kind::File : Looked::Kind::Directory;
    looked.attributes = DosAttributes(entry);
    return {};
}

FileResult VolumeFiles::Delete(std::string_view path) {
    if (FileResult refused = MayWrite(); refused.Failed()) return refused;
    const std::string full = Normal(path);
    disk::Entry directory;
    if (FileResult missing = Find(Parent(full), directory); missing.Failed()) return missing;
    const Result removed = volume_.Remove(directory, Leaf(full));
    return removed ? FileResult{} : Fail(removed);
}

FileResult VolumeFiles::Replace(std::string_view from, std::string_view to) {
    if (FileResult refused = MayWrite(); refused.Failed()) return refused;
    const std::string source = Normal(from), destination = Normal(to);
    if (Parent(source) != Parent(destination)) {
        // The spellings differ, so the places of the two directories decide; a real move to
        // another directory is refused, as Rename works within one.
        disk::Entry a, b;  // one directory by two spellings is still one
        if (Find(Parent(source), a).Failed() || Find(Parent(destination), b).Failed() || a.place != b.place)
            return {FileFailure::Other};
    }
    disk::Entry directory;
    if (FileResult missing = Find(Parent(source), directory); missing.Failed()) return missing;
    const Result renamed = volume_.Rename(directory, Leaf(source), Leaf(destination));
    return renamed ? FileResult{} : Fail(renamed);
}

FileResult VolumeFiles::Search(std::string_view directory, std::vector<Entry>& entries) {
    std::vector<disk::Entry> listed;
    const Result result = volume_.List(Normal(directory), listed);
    if (!result) return Fail(result);
    // Entries are added to whatever the caller's list already holds.
    for (const disk::Entry& e : listed) entries.push_back({e.name, DosAttributes(e), e.size});
    return {};
}

// One entry of the volume, whatever the spelling; the root is its own.
bool VolumeFiles::SameFile(std::string_view one, std::string_view other) {
    disk::Entry a, b;
    // Both names must be found: two missing files are not the same, even when spelled alike.
    return volume_.Find(Normal(one), a) && volume_.Find(Normal(other), b) && a.place == b.place &&
           a.IsDirectory() == b.IsDirectory();
}

// The directory is ignored, as free space belongs to the whole volume.
int64_t VolumeFiles::FreeBytes(std::string_view) { return static_cast<int64_t>(volume_.FreeBytes()); }

}  // namespace hueza::disk
