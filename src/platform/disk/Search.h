// The file manager inside an image: the search by the bytes it carries, and the names that point
// at one file, "IMAGE::PATH" as mtools writes them, "IMAGE::N:PATH" for the N-th MS-DOS partition.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/disk/Fat.h"
#include "platform/disk/Image.h"

namespace hueza::disk {

// What the file searched for carries, and where: its caller knows the file, the search only bytes.
struct FileMark {
    std::string_view bytes;
    size_t at = 0;  // from the file's start
};

struct ImagePath {
    std::string image;
    int partition = 1;
    std::string path;   // within the volume, from its root
    char drive = '\0';  // the letter typed instead of a partition's number, in capitals
};

// "disk.hdi::/QK98/QK98.COM" or "disk.hdi::2:/QK98/QK98.COM"; nothing for a plain file name. A
// drive letter in the number's place ("disk.hdi::C:\QK98\QK98.COM", as DOS shows the path) is
// kept in drive, for the caller to map once it knows the disk. A raw dump's image may carry its
// geometry, "disk.img::geometry=C/H/S/SIZE", with a path after it or alone (then the path is
// empty: the disk is searched).
std::optional<ImagePath> SplitImagePath(std::string_view argument);
// The image's file name and the geometry's text as given ("C/H/S/SIZE"), empty when none is.
std::pair<std::string, std::string> CutGeometry(std::string_view image);
// The shortest form that names it: no number for the first partition.
std::string JoinImagePath(const ImagePath& path);

// Every file of every directory of every MS-DOS partition that carries the mark; a partition
// that cannot be read adds a line to problems and the search goes on.
std::vector<ImagePath> FindTargets(Image& image, std::string_view imageName, const FileMark& mark,
                                   std::vector<Words>& problems);
std::vector<ImagePath> FindTargets(Image& image, std::string_view imageName, const FileMark& mark,
                                   std::vector<std::string>& problems);

// The partition's volume and the file the path names.
Result OpenPath(Image& image, const ImagePath& path, std::optional<Volume>& volume, Entry& entry);

}  // namespace hueza::disk
