/*
 * Serves DOS-style file calls from a volume inside a disk image, answering with errno values.
 * Paths are first brought to one rooted form, then looked up in the volume. Opening a file loads
 * its bytes into memory or starts an empty buffer, and the number returned indexes a table that
 * the later calls share. A file opened to be made reaches the volume only when it is closed, while
 * one opened as existing is written through at each write. Where a guard is given, it is asked
 * before the volume is changed.
 */
#include "disk/VolumeFiles.h"

#include <algorithm>
#include <cerrno>

namespace hueza::disk {

namespace {

// Days from 1970-01-01 to the civil date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so that a leap day falls at its end and month lengths follow
    // one formula. For 1980-01-01, y becomes 1979, era 4, yoe 379, doy 306 and doe 138732, which
    // gives day 3652.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back. The
// leaf of "/" is empty.
std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

VolumeFiles::VolumeFiles(Volume& volume, ImageGuard* guard, std::function<DosStamp()> now)
    : volume_(volume), guard_(guard), now_(std::move(now)) {}

FileStamp VolumeFiles::ToFileStamp(DosStamp stamp) {
    // A zero date field has day 0 and month 0, which are no civil date; both are raised to 1, so
    // an all-zero stamp reads as 1980-01-01 00:00. Months 13 to 15 fit the four bits and are
    // brought down to 12.
    const unsigned day = std::max(1u, stamp.date & 31u), month = std::clamp((stamp.date >> 5) & 15u, 1u, 12u);
    const int64_t days = DaysFromCivil(1980 + (stamp.date >> 9), month, day);
    const int64_t seconds =
        days * 86400 + (stamp.time >> 11) * 3600 + ((stamp.time >> 5) & 63) * 60 + (stamp.time & 31) * 2;
    return {static_cast<uint64_t>(std::max<int64_t>(seconds, 0)), 0};
}

// The way back from ToFileStamp, to two seconds only: an odd second is rounded down, so 12:00:05
// is kept as 12:00:04.
DosStamp VolumeFiles::ToDosStamp(const FileStamp& stamp) {
    const int64_t days = static_cast<int64_t>(stamp.seconds / 86400);
    const uint64_t second = stamp.seconds % 86400;
    // Back from days to the civil date, the same algorithm turned round.
    const int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March, so 10 and 11 are January and February, which belong to the next
    // civil year; the (m <= 2) below adds that year back. Day 3652 gives yoe 379, doy 306, mp 10,
    // and so 1980-01-01.
    const unsigned mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    // The year field is seven bits counted from 1980. Earlier dates become its first day, and
    // years past 2107 its last moment, 23:59:58, since a wrapped year would look like a valid but
    // wrong one.
    if (y < 1980) return {(1 << 5) | 1, 0};
    if (y > 2107) return {static_cast<uint16_t>(127 << 9 | 12 << 5 | 31), 0xBF7D};
    return {static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d),
            static_cast<uint16_t>(second / 3600 << 11 | second / 60 % 60 << 5 | second % 60 / 2)};
}

// '/' is never a trail byte.
std::string VolumeFiles::Parent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? std::string("/") : std::string(path.substr(0, slash));
}

// Builds the rooted form the other methods compare and split: "a//./b/../c" becomes "/a/c". A
// relative path counts from the root, and ".." at the root is dropped. Letter case is left as it
// is.
std::string VolumeFiles::Normal(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const size_t cut = FindSeparator(path);
        const std::string_view part = path.substr(0, cut);
        path = cut == std::string_view::npos ? "" : path.substr(cut + 1);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The volume's one line kept; the errno the stand-in DOS turns into its error.
int VolumeFiles::Fail(const Result& result) {
    // Call it only with a failed result: it overwrites the line kept from an earlier failure.
    // Reasons without an errno of their own become EIO.
    problem_ = result.error;
    problemKind_ = result.why;
    switch (result.why) {
        case Why::NoSpace: return ENOSPC;
        case Why::WriteProtected: return EROFS;
        case Why::ReadOnly: return EACCES;
        case Why::NotFound: return ENOENT;
        case Why::NotADirectory: return ENOTDIR;
        default: return EIO;
    }
}

int VolumeFiles::Find(std::string_view path, disk::Entry& entry) {
    const Result found = volume_.Find(Normal(path), entry);
    return found ? 0 : Fail(found);
}

// Null for a negative number, one past the table or a closed slot, which callers answer with
// EBADF. The pointer stays good while the table grows, because the table holds pointers to the
// states, but not after Close.
VolumeFiles::OpenFileState* VolumeFiles::Get(Id file) {
    if (file < 0 || static_cast<size_t>(file) >= files_.size()) return nullptr;
    return files_[static_cast<size_t>(file)].get();
}

DosFiles::Opened VolumeFiles::OpenFile(std::string_view path, Open how) {
    // Asked for every mode, Existing included, and before any lookup.
    if (guard_ != nullptr) {
        if (const int e = guard_->MayWrite(); e != 0) return {-1, e};
    }
    auto state = std::make_unique<OpenFileState>();
    const std::string full = Normal(path);
    state->directory = Parent(full);
    state->name = Leaf(full);
    disk::Entry directory, existing;
    if (const int e = Find(state->directory, directory); e != 0) return {-1, e};
    if (!directory.IsDirectory()) return {-1, ENOTDIR};
    // Looked up without Fail, since a missing file is normal when one is to be made and must not
    // replace the kept problem line.
    const Result found = volume_.Find(full, existing);
    const bool exists = found && full != "/";
    for (const auto& open : files_) {  // a file being made counts as there
        if (open && open->created && open->directory == state->directory && SameDosName(open->name, state->name)) {
            return {-1, how == Open::CreateNew ? EEXIST : EACCES};
        }
    }
    // Comes before the tests on the mode, so CreateNew on a read-only file or a directory answers
    // EACCES, not EEXIST.
    if (exists &&
        (existing.IsDirectory() || (existing.attributes & (disk::Entry::ReadOnly | disk::Entry::VolumeLabel)) != 0)) {
        return {-1, EACCES};
    }
    if (how == Open::Existing) {
        if (!exists) return {-1, ENOENT};
        if (const Result read = volume_.ReadFile(existing, state->bytes); !read) return {-1, Fail(read)};
        state->entry = existing;
    } else {
        if (how == Open::CreateNew && exists) return {-1, EEXIST};
        if (how == Open::Append && !exists) return {-1, ENOENT};  // as DOS: append makes no file
        if (!IsDosName(state->name)) return {-1, ENOENT};
        // From here the file lives in memory alone. Unless it is opened to append, the buffer
        // starts empty even when the file exists, and the old contents stay on the volume until
        // Close replaces them.
        state->created = true;
        state->stamp = now_ ? now_() : DosStamp{};
        if (exists && how == Open::Append) {  // what is there is kept and added to
            if (const Result read = volume_.ReadFile(existing, state->bytes); !read) return {-1, Fail(read)};
            state->position = state->bytes.size();
            state->appended = true;
        }
    }
    // The first closed slot is used again; the numbers of the other open files do not move.
    for (size_t i = 0; i < files_.size(); ++i) {
        if (!files_[i]) {
            files_[i] = std::move(state);
            return {static_cast<Id>(i), 0};
        }
    }
    files_.push_back(std::move(state));
    return {static_cast<Id>(files_.size() - 1), 0};
}

DosFiles::Moved VolumeFiles::Read(Id file, uint8_t* buffer, size_t size) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {0, EBADF};
    // Seek may leave the position past the end. This test must come first, or the unsigned
    // subtraction below would wrap to a huge count.
    if (f->position >= f->bytes.size()) return {0, 0};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, f->bytes.size() - f->position));
    std::copy_n(f->bytes.begin() + static_cast<std::ptrdiff_t>(f->position), n, buffer);
    f->position += n;
    return {n, 0};
}

// An existing file takes the bytes in its own clusters and is read again from the disk, so that a
// read-back reads what the image holds; it never grows. A created file grows in memory.
DosFiles::Moved VolumeFiles::Write(Id file, const uint8_t* buffer, size_t size) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return {0, EBADF};
    const uint64_t end = f->position + size;
    if (f->created) {
        if (end > UINT32_MAX) return {0, ENOSPC};
        // After a seek past the end the gap is filled with zeros: with 10 bytes and the position
        // at 15, writing 5 makes 20 bytes, of which 10 to 14 are zero.
        if (end > f->bytes.size()) f->bytes.resize(static_cast<size_t>(end));
        std::copy_n(buffer, size, f->bytes.begin() + static_cast<std::ptrdiff_t>(f->position));
        f->position = end;
        f->changed = true;
        return {size, 0};
    }
    if (end > f->bytes.size()) return {0, ENOSPC};
    if (guard_ != nullptr) {
        if (const int e = guard_->MayWrite(); e != 0) return {0, e};
    }
    // WriteInPlace is given the bytes from the start of the file up to the end of this write. For
    // 50 bytes at position 100 that is 150: 100 old ones and the 50 new.
    std::vector<uint8_t> bytes(f->bytes.begin(), f->bytes.begin() + static_cast<std::ptrdiff_t>(end));
    std::copy_n(buffer, size, bytes.begin() + static_cast<std::ptrdiff_t>(f->position));
    const Result written = volume_.WriteInPlace(f->entry, bytes);
    // Read again even when the write failed, so that memory follows whatever reached the image.
    // The write's error is reported first, and on either failure the position stays.
    const Result reread = volume_.ReadFile(f->entry, f->bytes);
    if (!written) return {0, Fail(written)};
    if (!reread) return {0, Fail(reread)};
    f->position = end;
    return {size, 0};
}

int VolumeFiles::Seek(Id file, int64_t offset, From from) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return EBADF;
    // Anything but Start counts from the current position. A target past the end is allowed; one
    // before the start is refused and the position kept.
    const int64_t to = (from == From::Start ? 0 : static_cast<int64_t>(f->position)) + offset;
    if (to < 0) return EINVAL;
    f->position = static_cast<uint64_t>(to);
    return 0;
}

int VolumeFiles::EndHere(Id file) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return EBADF;
    if (f->created) {
        // Must come before the resize, which takes away the old length it compares with. The file
        // is only ever cut: with 20 bytes, position 12 leaves 12, and position 30 leaves 20.
        f->changed = f->changed || f->position < f->bytes.size();
        f->bytes.resize(static_cast<size_t>(std::min<uint64_t>(f->position, f->bytes.size())));
        return 0;
    }
    return f->position == f->bytes.size() ? 0 : EACCES;  // a file in the image keeps its length
}

int VolumeFiles::Close(Id file) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return EBADF;
    // The slot is emptied before anything can fail, so the number is closed even when an error is
    // returned, and Close cannot be tried again with it.
    const std::unique_ptr<OpenFileState> state = std::move(files_[static_cast<size_t>(file)]);
    if (state->locked && guard_ != nullptr) guard_->Unlock();
    // A file opened to add to and left as it was (whether it is there, asked by [F]) is not rewritten.
    if (!state->created || (state->appended && !state->changed)) return 0;
    if (guard_ != nullptr) {
        if (const int e = guard_->MayWrite(); e != 0) return e;
    }
    // The directory is looked up afresh, since only its path was kept at the opening.
    disk::Entry directory;
    if (const int e = Find(state->directory, directory); e != 0) return e;
    const Result made = volume_.CreateOrReplace(directory, state->name, state->bytes, state->stamp);
    return made ? 0 : Fail(made);
}

int VolumeFiles::Lock(Id file) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return EBADF;
    // A file holds the guard's lock once at most, however often it is asked, which matches the
    // single Unlock in Close.
    if (f->locked || guard_ == nullptr) return 0;
    if (const int e = guard_->Lock(); e != 0) return e;
    f->locked = true;
    return 0;
}

int VolumeFiles::Length(Id file, uint64_t& length) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return EBADF;
    length = f->bytes.size();
    return 0;
}

int VolumeFiles::GetStamp(Id file, FileStamp& stamp) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return EBADF;
    stamp = ToFileStamp(f->created ? f->stamp : DosStamp{f->entry.date, f->entry.time});
    return 0;
}

// An existing file's entry is never written: the stamp set back is the one it has.
int VolumeFiles::SetStamp(Id file, const FileStamp& stamp) {
    OpenFileState* f = Get(file);
    if (f == nullptr) return EBADF;
    if (f->created) f->stamp = ToDosStamp(stamp);
    return 0;
}

int VolumeFiles::Attributes(std::string_view path, uint8_t& attributes) {
    disk::Entry entry;
    if (const int e = Find(path, entry); e != 0) return e;
    attributes = 0;
    if ((entry.attributes & disk::Entry::ReadOnly) != 0) attributes |= ReadOnlyAttribute;
    // A volume label is reported as a directory too, so a caller that tests this bit does not take
    // it for a plain file.
    if (entry.IsDirectory() || (entry.attributes & disk::Entry::VolumeLabel) != 0) attributes |= DirectoryAttribute;
    return 0;
}

int VolumeFiles::Delete(std::string_view path) {
    if (guard_ != nullptr) {
        if (const int e = guard_->MayWrite(); e != 0) return e;
    }
    const std::string full = Normal(path);
    disk::Entry directory;
    if (const int e = Find(Parent(full), directory); e != 0) return e;
    const Result removed = volume_.Remove(directory, Leaf(full));
    // DOS's plain file-not-found: the clean-up after a failed write deletes what was never made,
    // and the reason that write failed is the line to keep.
    if (removed.why == Why::NotFound) return ENOENT;
    return removed ? 0 : Fail(removed);
}

int VolumeFiles::Replace(std::string_view from, std::string_view to) {
    if (guard_ != nullptr) {
        if (const int e = guard_->MayWrite(); e != 0) return e;
    }
    const std::string source = Normal(from), destination = Normal(to);
    if (Parent(source) != Parent(destination)) {
        disk::Entry a, b;  // one directory by two spellings is still one
        // If either parent cannot be found, the answer is EXDEV as well, not the lookup's own
        // error.
        if (Find(Parent(source), a) != 0 || Find(Parent(destination), b) != 0 || a.place != b.place) return EXDEV;
    }
    disk::Entry directory;
    if (const int e = Find(Parent(source), directory); e != 0) return e;
    const Result renamed = volume_.Rename(directory, Leaf(source), Leaf(destination));
    return renamed ? 0 : Fail(renamed);
}

// Found entries are added after those already in the list, which is not cleared; on failure it is
// left untouched.
int VolumeFiles::Search(std::string_view directory, std::vector<Entry>& entries) {
    std::vector<disk::Entry> listed;
    const Result result = volume_.List(Normal(directory), listed);
    if (!result) return Fail(result);
    for (const disk::Entry& e : listed) {
        uint8_t attributes = 0;
        if ((e.attributes & disk::Entry::ReadOnly) != 0) attributes |= ReadOnlyAttribute;
        if (e.IsDirectory()) attributes |= DirectoryAttribute;
        entries.push_back({e.name, attributes, e.size});
    }
    return 0;
}

// One entry of the volume, whatever the spelling; the root is its own.
bool VolumeFiles::SameFile(std::string_view one, std::string_view other) {
    disk::Entry a, b;
    // A path that cannot be found is the same as nothing, not even itself, and the kept problem
    // line is left alone.
    return volume_.Find(Normal(one), a) && volume_.Find(Normal(other), b) && a.place == b.place &&
           a.IsDirectory() == b.IsDirectory();
}

// The path is ignored, as one volume stands behind every path.
int64_t VolumeFiles::FreeBytes(std::string_view) { return static_cast<int64_t>(volume_.FreeBytes()); }

}  // namespace hueza::disk
