#include "frontdoor/Target.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

#include "platform/disk/Search.h"
#include "platform/pc98/HostWords.h"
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
    std::vector<Words> problems;
    std::vector<disk::ImagePath> found =
        disk::FindTargets(*target.image, target.imageName, {TargetSignature, SignaturePosition - 1u}, problems);
    for (const Words& p : problems) target.problems.push_back(Tr(p));
    const int chosen = images.Choose(found, target.problems);
    if (chosen >= 0 && static_cast<size_t>(chosen) < found.size()) return found[static_cast<size_t>(chosen)];
    target.problem = found.empty() ? TargetProblem::NoTarget : TargetProblem::Several;
    target.found = std::move(found);
    return std::nullopt;
}

// The disk in the opened image file: by its content, or a raw dump in the geometry given.
[[gnu::noinline]] bool OpenDisk(Target& target, const std::string& geometry, std::string& error, bool& known) {
    known = true;
    Words why;
    if (geometry.empty()) {
        target.image = disk::Image::Open(*target.file, target.imageName, why, &known);
    } else if (const std::optional<disk::Geometry> given = disk::ParseGeometry(geometry)) {
        target.image = disk::Image::OpenRaw(*target.file, *given, why);
    } else {
        error = Tr("geometry=%s is not CYLINDERS/HEADS/SECTORS/SECTOR-SIZE (such as 615/8/17/512)", geometry);
    }
    if (!why.format.empty()) error = Tr(why);
    return target.image.has_value();
}

// The target at named inside the opened image, and the DOS over its volume.
[[gnu::noinline]] void OpenInImage(Target& target, disk::ImageSource& images, disk::ImagePath named) {
    const disk::Result opened = disk::OpenPath(*target.image, named, target.volume, target.entry);
    if (!opened) {
        target.problem = TargetProblem::NotInImage;
        target.detail = opened.error;
        target.said = opened.words;
        return;
    }
    if (target.entry.IsDirectory()) {
        target.problem = TargetProblem::Directory;
        target.detail = Tr("is a directory in the image");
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

// A drive letter as the emulator gives the image's volumes: C: the hard disk's first MS-DOS
// partition, A: or B: the floppy's volume. False for any other, which names no volume HUEZA can tell.
[[gnu::noinline]] bool MapDrive(const disk::Image& image, disk::ImagePath& named) {
    if (named.drive == '\0') return true;
    const bool mapped = image.HardDisk() ? named.drive == 'C' : named.drive == 'A' || named.drive == 'B';
    if (mapped) named.partition = 1;
    return mapped;
}

// "disk.hdi:/QK98/QK98.COM", a colon short: the two-colon form when what stands before a colon
// is a disk image on the host, else empty.
[[gnu::noinline]] std::string TwoColonForm(const std::string& file,
                                           const std::function<std::string(const std::string&)>& full,
                                           disk::ImageSource& images) {
    if (file.find("::") != std::string::npos) return {};
    for (size_t colon = file.find(':'); colon != std::string::npos; colon = file.find(':', colon + 1)) {
        const std::string image = file.substr(0, colon);
        if (image.empty() || images.Look(full(image)) != disk::ImageSource::Found::File) continue;
        std::string error;
        const std::unique_ptr<disk::ImageBytes> bytes = images.Open(full(image), error);
        if (bytes && disk::Image::Open(*bytes, image, error)) return image + "::" + file.substr(colon + 1);
    }
    return {};
}

// What FILE names on the host: a file of the whole name, or the image of IMAGE::PATH, with the
// geometry given for it. A one-colon slip is noted on the target.
struct Named {
    disk::ImageSource::Found found;
    std::optional<disk::ImagePath> named;
    std::string imageFile, geometry;
};
Named LookUp(Target& target, const std::string& file, const std::function<std::string(const std::string&)>& full,
             disk::ImageSource& images) {
    using Found = disk::ImageSource::Found;
    Named look{images.Look(full(file)), std::nullopt, file, {}};
    if (look.found != Found::None) return look;  // a host file of the whole name is that file
    look.named = disk::SplitImagePath(file);
    if (!look.named) {
        target.detail = TwoColonForm(file, full, images);
        if (!target.detail.empty()) target.problem = TargetProblem::OneColon;
        return look;
    }
    std::tie(look.imageFile, look.geometry) = disk::CutGeometry(look.named->image);
    look.found = images.Look(full(look.imageFile));
    if (look.found != Found::None) look.named->path = images.VolumeSpelling(look.named->path);
    return look;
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
    auto [found, named, imageFile, geometry] = LookUp(*target, file, full, images);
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
    bool known = false;  // the content is of an image kind, whatever kept it from opening
    if (!OpenDisk(*target, geometry, error, known)) {
        target->detail = error;
        if (asImage || known || disk::HasImageExtension(target->imageName) ||
            disk::Image::MarkedAsHardDisk(*target->file))
            target->problem = TargetProblem::NotAnImage;
        target->file.reset();
        return target;
    }
    if (named && !MapDrive(*target->image, *named)) {
        target->problem = TargetProblem::DriveLetter;
        target->detail = std::string(1, named->drive) + ":";
        target->where = *named;
        return target;
    }
    if (!named || named->path.empty()) named = ChooseTarget(*target, images);
    if (named) OpenInImage(*target, images, *named);
    return target;
}

}  // namespace hueza
