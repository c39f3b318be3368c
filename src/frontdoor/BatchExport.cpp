#include "frontdoor/BatchExport.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "export/ConfigFormat.h"
#include "export/Export.h"

namespace hueza {

namespace {

// Where --export writes, and through which DOS: OUT on the host as given, or QK.CFG beside the
// target in the DOS that holds it, as [F] takes an empty name.
struct ExportPlace {
    HostDos* dos = nullptr;
    bool inImage = false;   // the DOS over the target's image
    std::string out;        // in that DOS
    std::string shown;      // as messages name it
    std::string directory;  // out's, as the write takes it
    bool found = false;     // the directory's path could be worked out
};

ExportPlace PlaceExport(const CommandLine& request, HeadlessPc98& pc98, const Target& opened) {
    ExportPlace place;
    place.dos = &pc98.dos;
    PathText directory;
    if (request.files.size() > 1) {
        place.out = request.files[1];
        PathText full;
        full.Commit(pc98.con.ExpandPath(place.out, full.End(), full.Free()));
        directory.Append(full.View().substr(0, DirectoryLength(full.View(), '/', false)));
        place.found = !full.Empty() && !full.Overflowed();
    } else if (opened.InImage()) {
        place.dos = &opened.Dos();
        place.inImage = true;
        place.out = (opened.directory == "/" ? "" : opened.directory) + "/" + std::string(DefaultConfigName);
        // Named as the target is, in the host's spelling: its directory's last '/' is the path's own.
        place.shown =
            ShownName(opened.Shown().substr(0, opened.Shown().rfind('/')) + "/" + std::string(DefaultConfigName));
        place.directory = opened.directory;
        place.found = true;
        return place;
    } else {
        place.found = DeriveTargetDirectory(pc98.con, opened.path, directory) && !directory.Overflowed();
        place.out = std::string(directory.View()) + "/" + std::string(DefaultConfigName);
    }
    place.shown = ShownName(place.out);
    place.directory = directory.View();
    return place;
}

using Kind = DosFiles::Looked::Kind;

// What stands at the output before the write takes its place, as the DOS that holds it sees it.
struct Output {
    bool exists = false;
    DosFiles::Looked looked;
};

// A directory, through a link to one too: "/." makes the last name a step of the path.
bool IsDirectory(const HostDos& dos, const std::string& path) {
    DosFiles::Looked looked;
    return !dos.Look(path + "/.", looked).Failed() && looked.kind == Kind::Directory;
}

// Why the export is not written where it would go; empty when it may be.
std::string PlaceRefusal(const ExportPlace& place, bool force, const Output& there) {
    const std::string head = place.shown + ": ";
    if (!place.found || !IsDirectory(*place.dos, place.directory.empty() ? std::string("/") : place.directory)) {
        const std::string broken = BrokenPath(place.out, place.dos->CurrentDirectory());
        return (broken.empty() ? head + "no such directory" : broken) + "; nothing was written";
    }
    if (IsDirectory(*place.dos, place.out))
        return head + "is a directory; nothing was written";  // --force does not help
    if (there.exists && !force) return head + "exists; --force replaces it";
    return {};
}

// Why the write failed, for the line after "hueza: OUT: ", as far as the output itself tells.
std::string WhyNotWritten(const ExportPlace& place, const Target& opened, const Output& there) {
    const HostDos& dos = *place.dos;
    const std::string directory = (place.directory == "/" ? std::string() : place.directory) + "/";
    DosFiles::Looked looked;
    bool taken = true;  // every temporary name
    std::string name(TemporaryName), last(TemporaryName);
    last[TemporaryDigitAt] = '9';
    for (char digit = '0'; digit <= '9' && taken; ++digit) {
        name[TemporaryDigitAt] = digit;
        taken = !dos.Look(directory + name, looked).Failed();
    }
    if (taken)
        return std::string(TemporaryName) + " to " + last + " are all taken in its directory; nothing was written";
    const bool exists = there.exists;
    if (exists && there.looked.kind == Kind::Link)
        return "a symbolic link, which the export never writes through; it is left as it is";
    if (exists && there.looked.kind != Kind::File) return "not a plain file; it is left as it is";
    if (exists && (there.looked.attributes & ReadOnlyAttribute) != 0) return "read-only; it is left as it is";
    if (place.inImage) {
        const std::string volume = opened.VolumeRefusal();
        return volume.empty() ? "the write failed; an existing file is left as it was"
                              : volume + "; nothing was written";
    }
    // The system's reason: a read-only file system, no permission, a full disk. A taken temporary
    // name is no reason: the next one was tried.
    const int reason = dos.LastHostError();
    if (reason == 0 || reason == EEXIST)
        return exists ? "the write failed; an existing file is left as it was"
                      : "the write failed; nothing is left of it";
    return "cannot be written: " + std::string(std::strerror(reason)) +
           (exists ? "; an existing file is left as it was" : "; nothing was written");
}

}  // namespace

int Export(const CommandLine& request, HeadlessPc98& pc98, BatchStreams streams, const Target& opened) {
    std::vector<Operand> targets;
    const std::string out = request.files.size() > 1 ? request.files[1] : "";
    if (!ReadOperandOrSwapped(opened, out, pc98.dos.CurrentDirectory(), "--export FILE [OUT]", targets, streams.err))
        return 1;
    Operand& target = targets[0];
    PackImage(target.values, target.read.bytes);  // as [F] does
    if (request.files.size() > 1 && request.files[1] == "-") {
        ConfigText content;
        BuildConfig(target.read.bytes, content);
        streams.out.write(reinterpret_cast<const char*>(content.Bytes()), content.Size());
        return 0;  // a failed write is reported with the flush of standard output
    }
    if (request.files.size() > 1 && request.files[1].empty()) {
        streams.err << "hueza: \"\": the name is empty; nothing was written\n";
        return 1;
    }
    const ExportPlace place = PlaceExport(request, pc98, opened);
    const std::string head = "hueza: " + place.shown + ": ";
    if (const std::string over = opened.OutputRefusal(place.out, *place.dos); !over.empty()) {
        streams.err << head << over << '\n';
        return UsageError;
    }
    if (place.inImage && !opened.ImageReadOnly().empty()) {
        streams.err << head << "the image is read-only (" << opened.ImageReadOnly() << "); nothing was written\n";
        return 1;
    }
    Output there;
    there.exists = !place.dos->Look(place.out, there.looked).Failed();
    if (const std::string refusal = PlaceRefusal(place, request.force, there); !refusal.empty()) {
        streams.err << "hueza: " << refusal << '\n';
        return 1;
    }
    // The stand-in DOS that holds the output: the host's, or the one over the target's image.
    HeadlessPc98 holder(*place.dos);
    place.dos->ForgetHostError();
    switch (WriteExport(holder.con, place.out, place.directory, target.read.bytes)) {
        case ExportResult::Written: return 0;
        case ExportResult::NoSpace:
            streams.err << head << "not enough free space" << (place.inImage ? " in the image" : "")
                        << " (the export needs " << ConfigSpaceNeeded << " bytes); nothing was written\n";
            return 1;
        case ExportResult::Failed: break;
    }
    if (const std::string refusal = opened.WriteRefusal(false); place.inImage && !refusal.empty()) {
        streams.err << refusal;
        return 1;
    }
    streams.err << head << WhyNotWritten(place, opened, there) << '\n';
    return 1;
}

}  // namespace hueza
