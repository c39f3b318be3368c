/*
 * Splits and joins the IMAGE::PATH arguments that name a file inside a disk image, and finds files
 * there. SplitImagePath yields the image, partition and path; OpenPath mounts that partition and
 * looks the path up. When no path is known, FindTargets walks the partitions for files carrying
 * given bytes at a given place, and returns paths of the same form.
 */
#include "platform/disk/Search.h"

#include <algorithm>

namespace hueza::disk {

namespace {

constexpr std::string_view GeometryKey = "::geometry=";

}  // namespace

std::pair<std::string, std::string> CutGeometry(std::string_view image) {
    const size_t cut = image.rfind(GeometryKey);
    // A key at the very start would leave no image name, so the text comes back whole.
    // "d.img::geometry=615/8/17/512" gives "d.img" and "615/8/17/512".
    if (cut == std::string_view::npos || cut == 0) return {std::string(image), ""};
    return {std::string(image.substr(0, cut)), std::string(image.substr(cut + GeometryKey.size()))};
}

std::optional<ImagePath> SplitImagePath(std::string_view argument) {
    const size_t cut = argument.rfind("::");  // a DOS path holds no colon pair; a host path might
    if (cut == std::string_view::npos || cut == 0) return std::nullopt;
    ImagePath result{std::string(argument.substr(0, cut)), 1, ""};
    std::string_view inner = argument.substr(cut + 2);
    // The last "::" belongs to a geometry, so no inner path was given. The whole argument stays
    // the image, with the key left in for CutGeometry, and the path is empty.
    if (inner.starts_with(GeometryKey.substr(2))) return ImagePath{std::string(argument), 1, ""};
    const size_t colon = inner.find(':');
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (colon == 1 && letter(inner[0])) {
        // Clearing bit 0x20 makes an ASCII letter upper case: 'c' (0x63) becomes 'C' (0x43). The
        // partition stays 1.
        result.drive = static_cast<char>(inner[0] & ~0x20);
        inner = inner.substr(2);
    } else if (colon != std::string_view::npos) {
        const std::string_view number = inner.substr(0, colon);
        // One or two digits only, so "2:/A.EXE" means partition 2, while "ABC:X" is refused.
        if (number.empty() || number.size() > 2 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        result.partition = 0;
        for (const char digit : number) result.partition = result.partition * 10 + (digit - '0');
        if (result.partition < 1) return std::nullopt;
        inner = inner.substr(colon + 1);
    }
    // An inner path is taken from the root even when typed without a separator, and an empty one
    // becomes "/".
    result.path = std::string(inner.empty() || (inner[0] != '/' && inner[0] != '\\') ? "/" : "") + std::string(inner);
    for (size_t at = FindSeparator(result.path); at != std::string::npos; at = FindSeparator(result.path, at + 1))
        result.path[at] = '/';
    return result;
}

std::string JoinImagePath(const ImagePath& path) {
    // Partition 1 is left out because SplitImagePath assumes it when no number is given.
    return path.image + "::" + (path.partition == 1 ? "" : std::to_string(path.partition) + ":") + path.path;
}

std::vector<ImagePath> FindTargets(Image& image, std::string_view imageName, const FileMark& mark,
                                   std::vector<Words>& problems) {
    std::vector<ImagePath> found;
    // Just long enough to reach the end of the mark; the one buffer serves every file.
    std::vector<uint8_t> head(mark.at + mark.bytes.size());
    if (image.Partitions().empty()) problems.push_back(Told("no MS-DOS partition on the disk"));
    for (const Partition& partition : image.Partitions()) {
        Words error;
        std::optional<Volume> volume = Volume::Mount(image, partition, error);
        Result walked = volume ? Result{} : Result{FileFailure::Unsupported, error};
        if (volume) {
            walked = volume->Walk([&](const std::string& path, const Entry& entry) {
                // Files too short to hold the mark are passed over before the disk is read for
                // them.
                if (entry.IsDirectory() || entry.size < head.size() || !volume->ReadHead(entry, head)) return;
                if (std::equal(mark.bytes.begin(), mark.bytes.end(),
                               head.begin() + static_cast<std::ptrdiff_t>(mark.at))) {
                    found.push_back({std::string(imageName), partition.number, path});
                }
            });
        }
        // Files found before a walk failed stay in the result beside the problem. A floppy's
        // problem goes without a partition number.
        if (!walked && image.HardDisk())
            problems.push_back(Told("partition %s: %s", std::to_string(partition.number), walked.words));
        else if (!walked)
            problems.push_back(walked.words);
    }
    return found;
}

std::vector<ImagePath> FindTargets(Image& image, std::string_view imageName, const FileMark& mark,
                                   std::vector<std::string>& problems) {
    std::vector<Words> said;
    std::vector<ImagePath> found = FindTargets(image, imageName, mark, said);
    for (const Words& p : said) problems.push_back(Worded(p));
    return found;
}

Result OpenPath(Image& image, const ImagePath& path, std::optional<Volume>& volume, Entry& entry) {
    const auto& partitions = image.Partitions();
    // Looked up by number, as the list is empty when the table could not be read.
    const auto it = std::find_if(partitions.begin(), partitions.end(),
                                 [&path](const Partition& p) { return p.number == path.partition; });
    if (it == partitions.end())
        return {FileFailure::NotFound, Told("no MS-DOS partition %s on the disk", std::to_string(path.partition))};
    Words error;
    // The volume is mounted into the caller's variable, so it outlives this call together with the
    // entry found on it.
    volume = Volume::Mount(image, *it, error);
    if (!volume) return {FileFailure::Unsupported, error};
    return volume->Find(path.path, entry);
}

}  // namespace hueza::disk
