// What the front door checks and says of a target: its refusals, reads, outputs and writes.
#include <algorithm>
#include <vector>

#include "frontdoor/Target.h"
#include "platform/pc98/CodePage.h"

namespace hueza {

namespace {

constexpr std::string_view Hint = " (hueza --help shows the forms of FILE)\n";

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
            return "hueza: " + shownImage + ": not a disk image HUEZA understands: " + ShownName(detail) + "\n";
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
    if (!InImage()) return ReadTargetFile(path, dos->CurrentDirectory(), access);
    TargetRead result;
    const bool forWriting = access == TargetAccess::ReadWrite;
    const std::string head = "hueza: " + ShownName(Shown()) + ": ";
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
    result.refusal = ContentRefusal(Shown(), result.read);
    return result;
}

std::string Target::OutputRefusal(const std::string& out, const HostDos& at) const {
    if (&at == dos) return at.SameFile(out, path) ? "is the target itself; nothing was written" : "";
    if (InImage() && file->IsFile(at.Resolve(out)))
        return "is the disk image that holds the target; nothing was written";
    return {};
}

// The latest failure of the target's DOS, as the image's holder and its volume answered it.
std::string Target::WriteRefusal(bool withDamage) const {
    if (!InImage()) return {};
    const std::string shownImage = ShownName(imageName);
    switch (dos->LastFailure().failure) {
        case FileFailure::Replaced:
            return "hueza: the image at " + shownImage + " is no longer the one that was read; nothing was written\n";
        case FileFailure::Changed:
            return "hueza: " + shownImage +
                   ": changed since HUEZA opened it (another program or an emulator writing it); nothing was "
                   "written\n";
        case FileFailure::WriteProtected:
            if (ImageReadOnly().empty()) return {};  // the D88's flag, said at the start
            return "hueza: " + shownImage + ": the image is read-only (" + ImageReadOnly() + "); nothing was written\n";
        default: break;
    }
    // Damage is found before the first byte is written, and the write refused whole.
    if (withDamage && Damaged())
        return "hueza: " + ShownName(Shown()) + ": " + VolumeRefusal() + "; nothing was written\n";
    return {};
}

bool Target::Damaged() const { return InImage() && dos->LastFailure() == FileFailure::Broken; }

std::string Target::VolumeRefusal() const { return InImage() ? ShownName(dos->LastFailure().detail) : std::string(); }

}  // namespace hueza
