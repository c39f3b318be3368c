#include "frontdoor/Target.h"

#include <algorithm>
#include <vector>

#include "disk/Search.h"
#include "platform/pc98/CodePage.h"

namespace hueza {

namespace {

constexpr std::string_view Hint = " (hueza --help shows the forms of FILE)\n";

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

// The volume's Shift-JIS names as the host's command line takes them, in UTF-8, where they come
// back to the same bytes; else the bytes, which ShownName writes as \xNN.
std::string FromVolume(const std::string& sjis) {
    std::string utf8 = SjisToUtf8(sjis);
    return Utf8ToSjis(utf8) == sjis ? utf8 : sjis;
}

std::string HostSpelling(disk::ImagePath path) {
    path.path = FromVolume(path.path);
    return disk::JoinImagePath(path);
}

// The image's targets: the one to open, or the problem with its lines.
std::optional<disk::ImagePath> ChooseTarget(Target& target, disk::ImageSource& images, const std::string& imageName,
                                            const std::string& shownImage) {
    std::vector<std::string> problems;
    const std::vector<disk::ImagePath> found = disk::FindTargets(*target.image, imageName, problems);
    const int chosen = images.Choose(found, problems);
    if (chosen >= 0 && static_cast<size_t>(chosen) < found.size()) return found[static_cast<size_t>(chosen)];
    for (const std::string& p : problems) target.message += "hueza: " + shownImage + ": " + ShownName(p) + "\n";
    const std::string what = std::string(TargetSignature.substr(0, TargetSignature.size() - 1));
    if (found.empty()) {
        target.problem = TargetProblem::NoTarget;
        target.message += "hueza: " + shownImage + ": no " + what + " in the image" + std::string(Hint);
    } else {
        target.problem = TargetProblem::Several;
        target.message += "hueza: " + shownImage + ": " + std::to_string(found.size()) + " copies of " + what +
                          " in the image; name one as IMAGE::PATH:\n";
        for (const disk::ImagePath& p : found) target.listing += ShownName(HostSpelling(p)) + "\n";
    }
    return std::nullopt;
}

// The target at named inside the opened image, and the DOS over its volume.
void OpenInImage(Target& target, disk::ImageSource& images, disk::ImagePath named) {
    const disk::Result opened = disk::OpenPath(*target.image, named, target.volume, target.entry);
    if (!opened) {
        target.problem = TargetProblem::NotInImage;
        target.message = "hueza: " + ShownName(target.argument) + ": " + ShownName(FromVolume(opened.error)) + "\n";
        return;
    }
    if (target.entry.IsDirectory()) {
        target.problem = TargetProblem::Directory;
        target.message = "hueza: " + ShownName(target.argument) + ": is a directory in the image\n";
        return;
    }
    StoredPath(*target.volume, disk::VolumeFiles::Normal(named.path), target.path);
    named.path = target.path;
    target.shown = HostSpelling(named);
    const size_t slash = target.path.rfind('/');
    target.directory = slash == 0 ? "/" : target.path.substr(0, slash);
    target.files =
        std::make_unique<disk::VolumeFiles>(*target.volume, target.file.get(), [&images] { return images.Now(); });
    target.imageDos = std::make_unique<HostDos>(target.directory, *target.files);
    target.dos = target.imageDos.get();
}

}  // namespace

const std::string& Target::ImageReadOnly() const {
    static const std::string writable;
    return file ? file->ReadOnly() : writable;
}

TargetRead Target::Read(TargetAccess access) const {
    if (!InImage()) return ReadTargetFile(path, dos->CurrentDirectory(), access);
    TargetRead result;
    const bool forWriting = access == TargetAccess::ReadWrite;
    const std::string head = "hueza: " + ShownName(shown) + ": ";
    if (forWriting && !file->ReadOnly().empty()) {
        result.refusal = head + "the image is read-only (" + file->ReadOnly() + "); HUEZA saves into it\n";
    } else if (forWriting && image->WriteProtected()) {
        result.refusal = head + "the image is write-protected (its D88 flag)\n";
    } else if (forWriting && (entry.attributes & disk::Entry::ReadOnly) != 0) {
        result.refusal = head + "is read-only in the image; HUEZA saves into it\n";
    }
    if (result.Refused()) return result;
    std::vector<uint8_t> content;
    if (const disk::Result read = volume->ReadFile(entry, content); !read) {
        result.refusal = head + ShownName(read.error) + "\n";
        return result;
    }
    result.read.length = static_cast<uint16_t>(std::min(content.size(), result.read.bytes.size()));
    std::copy_n(content.begin(), result.read.length, result.read.bytes.begin());
    result.read.fileLength = entry.size;
    result.refusal = ContentRefusal(shown, result.read);
    return result;
}

std::string Target::OutputRefusal(const std::string& out, const HostDos& at) const {
    if (&at == dos) return at.SameFile(out, path) ? "is the target itself; nothing was written" : "";
    if (InImage() && file->IsFile(at.Resolve(out)))
        return "is the disk image that holds the target; nothing was written";
    return {};
}

std::string Target::WriteRefusal(bool withDamage) const {
    if (file && !file->Problem().empty()) return file->Problem();
    // Damage is found before the first byte is written, and the write refused whole.
    if (withDamage && Damaged())
        return "hueza: " + ShownName(shown) + ": " + ShownName(files->Problem()) + "; nothing was written\n";
    return {};
}

bool Target::Damaged() const { return files && files->ProblemKind() == disk::Why::Broken; }

std::string Target::VolumeRefusal() const { return files ? ShownName(files->Problem()) : std::string(); }

std::unique_ptr<Target> OpenTarget(const std::string& file, HostDos& host, disk::ImageSource& images) {
    auto target = std::make_unique<Target>();
    target->argument = target->shown = target->path = file;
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
        // Typed in UTF-8, the path is the image's Shift-JIS; bytes that are no UTF-8 are taken as they are.
        if (std::optional<std::string> sjis = Utf8ToSjis(named->path)) named->path = std::move(*sjis);
    }
    if (found != Found::File) return target;
    const std::string imageName = named ? named->image : file;
    const std::string shownImage = ShownName(imageName);
    std::string error;
    target->file = images.Open(full(imageName), imageName, error);
    if (!target->file) {
        if (!named) return target;  // said as the plain file's refusal
        target->problem = TargetProblem::Unreadable;
        target->message = "hueza: " + shownImage + ": cannot be read: " + error + "\n";
        return target;
    }
    target->image = disk::Image::Open(*target->file, imageName, error);
    if (!target->image) {
        target->notImage = error;
        target->file.reset();
        if (!named && !disk::HasImageExtension(imageName)) return target;
        target->problem = TargetProblem::NotAnImage;
        target->message = "hueza: " + shownImage + ": not a disk image HUEZA understands: " + ShownName(error) + "\n";
        return target;
    }
    if (!named) named = ChooseTarget(*target, images, imageName, shownImage);
    if (named) OpenInImage(*target, images, *named);
    return target;
}

}  // namespace hueza
