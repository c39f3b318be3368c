// The file manager inside an image: the search by its signature, and the names that point at one
// file, "IMAGE::PATH" as mtools writes them, "IMAGE::N:PATH" for the N-th MS-DOS partition.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/Fat.h"
#include "disk/Image.h"

namespace hueza::disk {

// Bytes 3..16 of the file manager's own file.
inline constexpr std::string_view TargetSignature = "QK98.COM 2.42 ";
inline constexpr size_t TargetSignatureAt = 3;

struct ImagePath {
    std::string image;
    int partition = 1;
    std::string path;  // within the volume, from its root
};

// "disk.hdi::/QK98/QK98.COM" or "disk.hdi::2:/QK98/QK98.COM"; nothing for a plain file name.
std::optional<ImagePath> SplitImagePath(std::string_view argument);
// The shortest form that names it: no number for the first partition.
std::string JoinImagePath(const ImagePath& path);

// Every file of every directory of every MS-DOS partition that carries the signature; a
// partition that cannot be read adds a line to problems and the search goes on.
std::vector<ImagePath> FindTargets(Image& image, std::string_view imageName, std::vector<std::string>& problems);

// The partition's volume and the file the path names.
Result OpenPath(Image& image, const ImagePath& path, std::optional<Volume>& volume, Entry& entry);

}  // namespace hueza::disk
