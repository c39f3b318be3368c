#include "frontdoor/Target.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "platform/disk/Search.h"
#include "settings/Settings.h"

namespace hueza {

namespace {

// The entry's own spelling of each directory on the way, so that every later look finds it.
bool StoredPath(const disk::Volume& volume, const std::string& path, std::string& stored) {
    stored.clear();
    std::string at = "/";
    size_t from = 1;
    while (from <= path.size()) {
        const size_t slash = std::min(path.find('/', from), path.size());
        const std::string part = path.substr(from, slash - from);
        from = slash + 1;
        if (part.empty()) continue;
        std::vector<disk::Entry> entries;
        if (!volume.List(at, entries)) return false;
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&part](const disk::Entry& e) { return disk::SameDosName(e.name, part); });
        if (it == entries.end()) return false;
        stored += "/" + it->name;
        at = stored;
    }
    if (stored.empty()) stored.push_back('/');  // not = "/": optimising g++ 12 warns of an overlap there (-Wrestrict)
    return true;
}

// The image's parts stand apart from OpenTarget, never inlined: the page's browser compiles a
// function whole at its first call, and a plain file, the usual one, never comes here.

// The image's targets: the one to open, or the problem.
[[gnu::noinline]] std::optional<disk::ImagePath> ChooseTarget(Target& target, disk::ImageSource& images) {
    std::vector<disk::ImagePath> found =
        disk::FindTargets(*target.image, target.imageName, {TargetSignature, SignaturePosition - 1u}, target.problems);
    const int chosen = images.Choose(found, target.problems);
    if (chosen >= 0 && static_cast<size_t>(chosen) < found.size()) return found[static_cast<size_t>(chosen)];
    target.problem = found.empty() ? TargetProblem::NoTarget : TargetProblem::Several;
    target.found = std::move(found);
    return std::nullopt;
}

// The disk in the opened image file: by its content, or a raw dump in the geometry given.
[[gnu::noinline]] bool OpenDisk(Target& target, const std::string& geometry, std::string& error) {
    if (geometry.empty()) {
        target.image = disk::Image::Open(*target.file, target.imageName, error);
    } else if (const std::optional<disk::Geometry> given = disk::ParseGeometry(geometry)) {
        target.image = disk::Image::OpenRaw(*target.file, *given, error);
    } else {
        error = "geometry=" + geometry + " is not CYLINDERS/HEADS/SECTORS/SECTOR-SIZE (such as 615/8/17/512)";
    }
    return target.image.has_value();
}

// The target at named inside the opened image, and the DOS over its volume.
[[gnu::noinline]] void OpenInImage(Target& target, disk::ImageSource& images, disk::ImagePath named) {
    const disk::Result opened = disk::OpenPath(*target.image, named, target.volume, target.entry);
    if (!opened) {
        target.problem = TargetProblem::NotInImage;
        target.detail = opened.error;
        return;
    }
    if (target.entry.IsDirectory()) {
        target.problem = TargetProblem::Directory;
        target.detail = "is a directory in the image";
        return;
    }
    StoredPath(*target.volume, disk::VolumeFiles::Normal(named.path), target.path);
    named.path = target.path;
    target.where = std::move(named);
    target.directory = disk::VolumeFiles::Parent(target.path);
    target.files =
        std::make_unique<disk::VolumeFiles>(*target.volume, target.file.get(), [&images] { return images.Now(); });
    target.imageDos = std::make_unique<HostDos>(target.directory, *target.files);
    target.dos = target.imageDos.get();
    // A host program cannot see the files of an image.
    target.dos->RefuseChildren("E and C are not available on a disk image: the tools work on host files.");
}

}  // namespace

std::unique_ptr<Target> OpenTarget(const std::string& file, HostDos& host, disk::ImageSource& images) {
    auto target = std::make_unique<Target>();
    target->argument = target->path = file;
    target->dos = &host;
    const auto full = [&host](const std::string& name) {
        return name.starts_with("/") ? name : host.CurrentDirectory() + "/" + name;
    };
    using Found = disk::ImageSource::Found;
    Found found = images.Look(full(file));
    std::optional<disk::ImagePath> named;
    std::string imageFile = file, geometry;
    if (found == Found::None) {  // a host file of the whole name is that file
        named = disk::SplitImagePath(file);
        if (!named) return target;
        std::tie(imageFile, geometry) = disk::CutGeometry(named->image);
        found = images.Look(full(imageFile));
        if (found == Found::None) return target;
        named->path = images.VolumeSpelling(named->path);
    }
    if (found != Found::File && found != Found::Device) return target;
    // A device is no program file: whatever keeps it from opening is said as the disk's.
    const bool asImage = named.has_value() || found == Found::Device;
    target->imageName = named ? named->image : file;
    std::string error;
    target->file = images.Open(full(imageFile), error);
    if (!target->file) {
        if (!asImage) return target;  // said as the plain file's refusal
        target->problem = TargetProblem::Unreadable;
        target->detail = error;
        return target;
    }
    if (!OpenDisk(*target, geometry, error)) {
        target->detail = error;
        if (asImage || disk::HasImageExtension(target->imageName) || disk::Image::MarkedAsHardDisk(*target->file))
            target->problem = TargetProblem::NotAnImage;
        target->file.reset();
        return target;
    }
    if (!named || named->path.empty()) named = ChooseTarget(*target, images);
    if (named) OpenInImage(*target, images, *named);
    return target;
}

}  // namespace hueza
