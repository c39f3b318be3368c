#include "frontdoor/BatchExport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "export/ConfigFormat.h"
#include "export/Export.h"
#include "platform/pc98/HostWords.h"

namespace hueza {

namespace {

// Said in more than one place.
constexpr const char* ReadOnlyLeft = N_("read-only; it is left as it is");
constexpr const char* WriteFailedKept = N_("the write failed; an existing file is left as it was");
constexpr const char* DirectoryNotWritten = N_("is a directory; nothing was written");
constexpr const char* ExistsNotForced = N_("exists; --force replaces it");

// Why the export could not write the file, as far as the file itself tells.
std::string WriteFailure(const HostDos& dos, const std::string& path, std::string_view directory) {
    struct stat st {};
    bool taken = true;  // every temporary name
    std::string name(TemporaryName), last(TemporaryName);
    last[TemporaryDigitAt] = '9';
    for (char digit = '0'; digit <= '9' && taken; ++digit) {
        name[TemporaryDigitAt] = digit;
        taken = ::lstat((std::string(directory) + "/" + name).c_str(), &st) == 0;
    }
    if (taken) return Tr("%s to %s are all taken in its directory; nothing was written", TemporaryName, last);
    const bool exists = ::lstat(dos.Resolve(path).c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode))
        return Tr("a symbolic link, which the export never writes through; it is left as it is");
    if (exists && !S_ISREG(st.st_mode)) return Tr("not a plain file; it is left as it is");
    if (exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Tr(ReadOnlyLeft);
    // The system's reason: a read-only file system, no permission, a full disk. A taken temporary
    // name is no reason: the next one was tried.
    const int reason = dos.LastHostError();
    if (reason == 0 || reason == EEXIST)
        return exists ? Tr(WriteFailedKept) : Tr("the write failed; nothing is left of it");
    return Tr("cannot be written: %s", SystemError(reason)) +
           (exists ? Tr("; an existing file is left as it was") : Tr("; nothing was written"));
}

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

// An output in the image as its volume holds it now: there or not, and its DOS attributes.
struct InImage {
    bool exists = false;
    uint8_t attributes = 0;
};

// Why the export is not written where it would go; empty when it may be. Host files are looked at
// without following a link, which the export never writes through; an image's have none.
std::string PlaceRefusal(const ExportPlace& place, bool force, const InImage& there) {
    const std::string head = place.shown + ": ";
    if (place.inImage) {
        const bool exists = there.exists;
        if (exists && (there.attributes & DirectoryAttribute) != 0) return head + Tr(DirectoryNotWritten);
        if (exists && !force) return head + Tr(ExistsNotForced);
        return {};
    }
    const std::string where = place.directory.empty() ? std::string("/") : place.directory;
    struct stat st {};
    if (!place.found || ::stat(where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const std::string broken = BrokenPath(place.out, place.dos->CurrentDirectory());
        return (broken.empty() ? head + Tr("no such directory") : broken) + Tr("; nothing was written");
    }
    const std::string out = place.dos->Resolve(place.out);
    if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))  // --force does not help
        return head + Tr(DirectoryNotWritten);
    if (!force && ::lstat(out.c_str(), &st) == 0) return head + Tr(ExistsNotForced);
    return {};
}

// Why the write failed, for the line after "hueza: OUT: "; empty when the image has said it whole.
std::string WhyNotWritten(const ExportPlace& place, const Target& opened, bool readOnly) {
    if (!place.inImage) {
        const std::string& where = place.directory;
        return WriteFailure(*place.dos, place.out, where == "/" ? std::string_view() : std::string_view(where));
    }
    if (readOnly) return Tr(ReadOnlyLeft);
    const std::string volume = opened.VolumeRefusal();
    return volume.empty() ? Tr(WriteFailedKept) : volume + Tr("; nothing was written");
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
        streams.err << "hueza: \"\": " << Tr("the name is empty") << Tr("; nothing was written") << "\n";
        return 1;
    }
    const ExportPlace place = PlaceExport(request, pc98, opened);
    const std::string head = "hueza: " + place.shown + ": ";
    if (const std::string over = opened.OutputRefusal(place.out, *place.dos); !over.empty()) {
        streams.err << head << over << '\n';
        return UsageError;
    }
    if (place.inImage && !opened.ImageReadOnly().empty()) {
        streams.err << head << Tr("the image is read-only (%s); nothing was written", opened.ImageReadOnly()) << "\n";
        return 1;
    }
    InImage there;  // looked at before the write takes the place of the file
    there.exists = place.inImage && !opened.files->Attributes(place.out, there.attributes).Failed();
    if (const std::string refusal = PlaceRefusal(place, request.force, there); !refusal.empty()) {
        streams.err << "hueza: " << refusal << '\n';
        return 1;
    }
    const bool readOnly = there.exists && (there.attributes & ReadOnlyAttribute) != 0;
    // The stand-in DOS that holds the output: the host's, or the one over the target's image.
    HeadlessPc98 holder(*place.dos);
    place.dos->ForgetHostError();
    switch (WriteExport(holder.con, place.out, place.directory, target.read.bytes)) {
        case ExportResult::Written: return 0;
        case ExportResult::NoSpace:
            streams.err << head
                        << Tr(place.inImage ? N_("not enough free space in the image (the export needs %s bytes); "
                                                 "nothing was written")
                                            : N_("not enough free space (the export needs %s bytes); nothing was "
                                                 "written"),
                              std::to_string(ConfigSpaceNeeded))
                        << "\n";
            return 1;
        case ExportResult::Failed: break;
    }
    if (const std::string refusal = opened.WriteRefusal(false); place.inImage && !refusal.empty()) {
        streams.err << refusal;
        return 1;
    }
    streams.err << head << WhyNotWritten(place, opened, readOnly) << '\n';
    return 1;
}

}  // namespace hueza
