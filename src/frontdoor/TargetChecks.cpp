// What the front door checks and says of a target: its refusals, reads, outputs and writes.
#include <algorithm>
#include <vector>

#include "frontdoor/Target.h"
#include "platform/pc98/CodePage.h"

namespace hueza {

namespace {

constexpr std::string_view Hint = " (hueza --help shows the forms of FILE)\n";
constexpr std::string_view NotReadable = "not a disk image HUEZA can read";

}  // namespace

std::string FromVolume(const std::string& sjis) {
    std::string utf8 = SjisToUtf8(sjis);
    return Utf8ToSjis(utf8) == sjis ? utf8 : sjis;
}

std::string HostSpelling(disk::ImagePath path) {
    path.path = FromVolume(path.path);
    return disk::JoinImagePath(path);
}

std::string Target::Shown() const { return InImage() ? HostSpelling(where) : argument; }

std::string Target::Message() const {
    const std::string shownImage = ShownName(imageName);
    std::string lines;
    for (const std::string& p : problems) lines += "hueza: " + shownImage + ": " + ShownName(p) + "\n";
    const std::string what = std::string(TargetSignature.substr(0, TargetSignature.size() - 1));
    switch (problem) {
        case TargetProblem::None: return {};
        case TargetProblem::Unreadable: return "hueza: " + shownImage + ": cannot be read: " + detail + "\n";
        case TargetProblem::NotAnImage:
            return "hueza: " + shownImage + ": " + std::string(NotReadable) + " (" + ShownName(detail) + ")\n";
        case TargetProblem::NoTarget:
            return lines + "hueza: " + shownImage + ": no " + what + " in the image" + std::string(Hint);
        case TargetProblem::Several:
            return lines + "hueza: " + shownImage + ": " + std::to_string(found.size()) + " copies of " + what +
                   " in the image; name one as IMAGE::PATH:\n";
        case TargetProblem::NotInImage:
            return "hueza: " + ShownName(argument) + ": " + ShownName(FromVolume(detail)) + "\n";
        case TargetProblem::Directory: return "hueza: " + ShownName(argument) + ": " + detail + "\n";
    }
    return {};
}

std::string Target::Listing() const {
    std::string lines;
    for (const disk::ImagePath& p : found) lines += ShownName(HostSpelling(p)) + "\n";
    return lines;
}

const std::string& Target::ImageReadOnly() const {
    static const std::string writable;
    return file ? file->ReadOnly() : writable;
}

TargetRead Target::Read(TargetAccess access) const {
    if (!InImage()) return ReadPlain(access);
    TargetRead result;
    const bool forWriting = access == TargetAccess::ReadWrite;
    const std::string head = "hueza: " + ShownName(Shown()) + ": ";
    if (forWriting && !file->ReadOnly().empty()) {
        result.refusal = head + "the image is read-only (" + file->ReadOnly() + "); HUEZA saves into it\n";
    } else if (forWriting && image->WriteProtected()) {
        result.refusal = head + "the image is write-protected (its " +
                         std::string(disk::ContainerName(image->GetFormat())) + " flag)\n";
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
    result.refusal = ContentRefusal(Shown(), result.read);
    return result;
}

// A file tried as an image first, whose name says neither image nor program file (.COM), is
// refused as both when it is neither.
TargetRead Target::ReadPlain(TargetAccess access) const {
    TargetRead result = ReadTargetFile(path, dos->CurrentDirectory(), access);
    const bool named = disk::HasImageExtension(path) || path.ends_with(".COM") || path.ends_with(".com");
    if (detail.empty() || named || !result.Refused() || result.refusal != ContentRefusal(path, result.read))
        return result;
    const std::string head = "hueza: " + ShownName(path) + ": ";
    result.refusal =
        head + std::string(NotReadable) + " (" + ShownName(detail) + "), and " + result.refusal.substr(head.size());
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
        return "hueza: " + ShownName(Shown()) + ": " + ShownName(files->Problem()) + "; nothing was written\n";
    return {};
}

bool Target::Damaged() const { return files && files->ProblemKind() == FileFailure::Broken; }

std::string Target::VolumeRefusal() const { return files ? ShownName(files->Problem()) : std::string(); }

}  // namespace hueza
