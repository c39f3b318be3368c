#include "frontdoor/Target.h"

#include <algorithm>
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
    if (found == Found::None) {  // a host file of the whole name is that file
        named = disk::SplitImagePath(file);
        if (!named) return target;
        found = images.Look(full(named->image));
        if (found == Found::None) return target;
        named->path = images.VolumeSpelling(named->path);
    }
    if (found != Found::File) return target;
    target->imageName = named ? named->image : file;
    std::string error;
    target->file = images.Open(full(target->imageName), target->imageName, error);
    if (!target->file) {
        if (!named) return target;  // said as the plain file's refusal
        target->problem = TargetProblem::Unreadable;
        target->detail = error;
        return target;
    }
    bool known = false;
    target->image = disk::Image::Open(*target->file, target->imageName, error, &known);
    if (!target->image) {
        target->detail = error;
        target->file.reset();
        if (named || known || disk::HasImageExtension(target->imageName)) target->problem = TargetProblem::NotAnImage;
        return target;
    }
    if (!named) named = ChooseTarget(*target, images);
    if (named) OpenInImage(*target, images, *named);
    return target;
}

}  // namespace hueza
