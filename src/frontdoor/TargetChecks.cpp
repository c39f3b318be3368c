// What the front door checks and says of a target: its refusals, reads, outputs and writes.
#include <algorithm>
#include <vector>

#include "frontdoor/Target.h"
#include "platform/pc98/CodePage.h"
#include "platform/pc98/HostWords.h"

namespace hueza {

namespace {

// Ends its own line, so a case that appends it adds no line break of its own. N_ leaves the text
// untranslated here, because the language is chosen only at run time; Tr looks it up at each use.
constexpr const char* Hint = N_(" (hueza --help shows the forms of FILE)\n");
// After a refusal to save into an image: the modes that only read it take it as it is.
constexpr const char* ReadsStillWork = N_("; nothing was written (--print and --diff still work)\n");
// Shared by Message and ReadPlain, so that both refusals word it alike and need one translation.
constexpr const char* NotReadable = N_("not a disk image HUEZA can read");

}  // namespace

std::string FromVolume(const std::string& sjis) {
    std::string utf8 = SjisToUtf8(sjis);
    return Utf8ToSjis(utf8) == sjis ? utf8 : sjis;
}

// Takes its argument by value: the caller's path keeps the volume's own bytes, which lookups in
// the image go by, while the copy is respelled for the host.
std::string HostSpelling(disk::ImagePath path) {
    path.path = FromVolume(path.path);
    return disk::JoinImagePath(path);
}

std::string WrittenLine(const std::string& shown) {
    return "hueza: " + Tr("written into the image: %s", ShownName(shown)) + "\n";
}

std::string Target::Shown() const { return InImage() ? HostSpelling(where) : argument; }

// The lines for what the search could not read are made first and used by NoTarget and Several
// alone, where they stand before the result they may explain. TargetSignature is named without its
// last character. Every case that gives text ends it with a line break, so callers write it out as
// it is.
std::string Target::Message() const {
    const std::string shownImage = ShownName(imageName);
    std::string lines;
    for (const std::string& p : problems) lines += "hueza: " + shownImage + ": " + ShownName(p) + "\n";
    const std::string what = std::string(TargetSignature.substr(0, TargetSignature.size() - 1));
    switch (problem) {
        case TargetProblem::None: return {};
        case TargetProblem::Unreadable: return "hueza: " + shownImage + ": " + Tr("cannot be read: %s", detail) + "\n";
        case TargetProblem::NotAnImage:
            return "hueza: " + shownImage + ": " + Tr("%s (%s)", Tr(NotReadable), ShownName(detail)) + "\n";
        case TargetProblem::NoTarget:
            return lines + "hueza: " + shownImage + ": " + Tr("no %s in the image", what) + Tr(Hint);
        case TargetProblem::Several:
            return lines + "hueza: " + shownImage + ": " +
                   Tr("%s copies of %s in the image; name one as IMAGE::PATH:", std::to_string(found.size()), what) +
                   "\n";
        // The disk layer's words may carry names from the volume: FromVolume turns those into the
        // host's spelling while the sentence is worded, and ShownName then escapes what cannot be
        // shown. The user's own argument heads the line, as no file was opened for Shown to name.
        case TargetProblem::NotInImage:
            return "hueza: " + ShownName(argument) + ": " + ShownName(Tr(said, FromVolume)) + "\n";
        case TargetProblem::Directory: return "hueza: " + ShownName(argument) + ": " + detail + "\n";
        case TargetProblem::DriveLetter: return DriveRefusal();
        case TargetProblem::OneColon:
            return "hueza: " + ShownName(argument) + ": " +
                   Tr("no such file; a path inside a disk image follows two colons: %s", ShownName(detail)) + "\n";
    }
    // The switch has no default, so a compiler can warn when a new problem is given no case; this
    // return serves a value outside the enumeration.
    return {};
}

// Works on a target that was refused, so it needs where.image, where.path and detail (the letter)
// filled in by then. With the image WORK.HDI and the path SRC/A.COM, a hard disk's line offers
// WORK.HDI::SRC/A.COM and WORK.HDI::N:SRC/A.COM. Without an opened image the floppy wording is
// used.
std::string Target::DriveRefusal() const {
    const std::string inside = ShownName(FromVolume(where.path)), disk = ShownName(where.image);
    const bool hard = image && image->HardDisk();
    const std::string named = disk + "::" + inside;
    const std::string line =
        hard ? Tr("no drive %s in the image (C: is its first MS-DOS partition); name it as %s, or %s for the N-th "
                  "MS-DOS partition",
                  detail, named, disk + "::N:" + inside)
             : Tr("no drive %s in the image (a floppy's is A: or B:); name it as %s", detail, named);
    return "hueza: " + ShownName(argument) + ": " + line + "\n";
}

// Respelled for the host first and escaped second; the other way round, FromVolume would be given
// escapes instead of the volume's bytes.
std::string Target::Listing() const {
    std::string lines;
    for (const disk::ImagePath& p : found) lines += ShownName(HostSpelling(p)) + "\n";
    return lines;
}

// Returns a reference, so a host file needs an empty string that outlives the call: the static
// one.
const std::string& Target::ImageReadOnly() const {
    static const std::string writable;
    return file ? file->ReadOnly() : writable;
}

// For writing, the reasons are tried from the outside in and the first one found is given: the
// image file, the container's flag, the file's own attribute. Reading alone skips all three. Past
// the first line, file, image, volume and entry must all be set, which InImage is taken to mean.
TargetRead Target::Read(TargetAccess access) const {
    if (!InImage()) return ReadPlain(access);
    TargetRead result;
    const bool forWriting = access == TargetAccess::ReadWrite;
    const std::string head = "hueza: " + ShownName(Shown()) + ": ";
    if (forWriting && !file->ReadOnly().empty()) {
        result.refusal =
            head + Tr("the image is read-only (%s) and HUEZA saves into it", file->ReadOnly()) + Tr(ReadsStillWork);
    } else if (forWriting && image->WriteProtected()) {
        result.refusal =
            head +
            Tr("the image is write-protected (its %s flag)", std::string(disk::ContainerName(image->GetFormat()))) +
            Tr(ReadsStillWork);
    } else if (forWriting && (entry.attributes & disk::Entry::ReadOnly) != 0) {
        result.refusal = head + Tr("is read-only in the image and HUEZA saves into it") + Tr(ReadsStillWork);
    }
    // A refusal for writing leaves before the volume is read, so result.read then holds none of
    // the file's content.
    if (result.Refused()) return result;
    std::vector<uint8_t> content;
    if (const disk::Result read = volume->ReadFile(entry, content); !read) {
        result.refusal = head + ShownName(Tr(read.words)) + "\n";
        return result;
    }
    // Only as much as the buffer holds is kept: a 10-byte file gives length 10, a longer one than
    // the buffer gives the buffer's size. The length in the directory entry goes along separately,
    // so ContentRefusal can tell a cut-off file from a short one.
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
    // An empty detail means the file was not tried as an image. The last test words the content
    // refusal again and compares: a file refused for another reason, such as one that cannot be
    // opened, keeps that reason alone.
    if (detail.empty() || named || !result.Refused() || result.refusal != ContentRefusal(path, result.read))
        return result;
    // Must match the start of ContentRefusal's text, as its length is what substr cuts off below.
    // For the path NOTES it is "hueza: NOTES: ", 14 characters; the rest follows "and" with its
    // own line end.
    const std::string head = "hueza: " + ShownName(path) + ": ";
    result.refusal =
        head + Tr("%s (%s), and %s", Tr(NotReadable), ShownName(detail), result.refusal.substr(head.size()));
    return result;
}

// The DOS is compared by address, so for a path in the target's own DOS the caller must pass the
// very object Dos() returns. For an image's target and another DOS, the path is resolved there and
// compared with the image file itself; another file inside the same image is not refused.
std::string Target::OutputRefusal(const std::string& out, const HostDos& at) const {
    if (&at == dos) return at.SameFile(out, path) ? Tr("is the target itself; nothing was written") : "";
    if (InImage() && file->IsFile(at.Resolve(out)))
        return Tr("is the disk image that holds the target; nothing was written");
    return {};
}

// The latest failure of the target's DOS, as the image's holder and its volume answered it.
std::string Target::WriteRefusal(bool withDamage) const {
    if (!InImage()) return {};
    const std::string shownImage = ShownName(imageName);
    switch (dos->LastFailure().failure) {
        case FileFailure::Replaced:
            return "hueza: " +
                   Tr("the image at %s is no longer the one that was read; nothing was written", shownImage) + "\n";
        case FileFailure::Changed:
            return "hueza: " + shownImage + ": " +
                   Tr("changed since HUEZA opened it (another program or an emulator writing it); nothing was written") +
                   "\n";
        case FileFailure::WriteProtected:
            if (ImageReadOnly().empty()) return {};  // the D88's flag, said at the start
            return "hueza: " + shownImage + ": " +
                   Tr("the image is read-only (%s); nothing was written", ImageReadOnly()) + "\n";
        // Broken comes through here too, along with failures that have no line of their own; it is
        // worded below only if the caller asked for damage.
        default: break;
    }
    // Damage is found before the first byte is written, and the write refused whole.
    if (withDamage && Damaged())
        return "hueza: " + ShownName(Shown()) + ": " + VolumeRefusal() + Tr("; nothing was written") + "\n";
    return {};
}

bool Target::Damaged() const { return InImage() && dos->LastFailure() == FileFailure::Broken; }

// The disk layer's translatable words come first; the plain detail stands in when no format was
// set.
std::string Target::VolumeRefusal() const {
    if (!InImage()) return {};
    const FileResult& last = dos->LastFailure();
    return ShownName(last.words.format.empty() ? last.detail : Tr(last.words));
}

}  // namespace hueza
