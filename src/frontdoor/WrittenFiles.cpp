/*
 * Hands every file call on to the DOS below and notes from the answers which paths were written. A
 * handle's path and written flag stay in open_ from opening to closing; Close moves a written path
 * into kept_, Delete takes it out and Replace renames it in its place. Paths are compared letter
 * by letter, as the caller spelled them.
 */
#include "frontdoor/WrittenFiles.h"

#include <algorithm>

namespace hueza {

DosFiles::Opened WrittenFiles::OpenFile(std::string_view path, Open how) {
    Opened opened = files_.OpenFile(path, how);
    // Made or emptied is written, whatever follows.
    if (!opened.error.Failed()) open_[opened.id] = {std::string(path), how == Open::Create || how == Open::CreateNew};
    return opened;
}

DosFiles::Moved WrittenFiles::Write(Id file, const uint8_t* buffer, size_t size) {
    Moved moved = files_.Write(file, buffer, size);
    // A write that took no bytes does not count, but a partial one does, even if it also reports
    // an error.
    if (const auto it = open_.find(file); it != open_.end() && moved.count > 0) it->second.written = true;
    return moved;
}

FileResult WrittenFiles::Close(Id file) {
    FileResult closed = files_.Close(file);
    const auto it = open_.find(file);
    if (it == open_.end()) return closed;
    if (it->second.written && std::find(kept_.begin(), kept_.end(), it->second.path) == kept_.end())
        kept_.push_back(it->second.path);
    open_.erase(it);
    return closed;
}

FileResult WrittenFiles::Delete(std::string_view path) {
    FileResult deleted = files_.Delete(path);
    if (!deleted.Failed()) std::erase(kept_, std::string(path));
    return deleted;
}

FileResult WrittenFiles::Replace(std::string_view from, std::string_view to) {
    FileResult replaced = files_.Replace(from, to);
    if (replaced.Failed()) return replaced;
    if (std::find(kept_.begin(), kept_.end(), from) == kept_.end()) return replaced;
    // Erasing shifts the list, so from is looked up afresh afterwards.
    std::erase(kept_, std::string(to));  // an older write to it is this one now
    *std::find(kept_.begin(), kept_.end(), from) = std::string(to);
    return replaced;
}

}  // namespace hueza
