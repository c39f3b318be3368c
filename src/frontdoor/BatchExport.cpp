#include "frontdoor/BatchExport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "export/ConfigFormat.h"
#include "export/Export.h"

namespace hueza {

namespace {

// Why the export could not write the file, as far as the file itself tells.
std::string WriteFailure(const HostDos& dos, const std::string& path, std::string_view directory) {
    struct stat st {};
    bool taken = true;  // every temporary name
    for (char digit = '0'; digit <= '9' && taken; ++digit) {
        const std::string name = std::string(directory) + "/HUEZA$" + digit + ".TMP";
        taken = ::lstat(name.c_str(), &st) == 0;
    }
    if (taken) return "HUEZA$0.TMP to HUEZA$9.TMP are all taken in its directory; nothing was written";
    const bool exists = ::lstat(dos.Resolve(path).c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode))
        return "a symbolic link, which the export never writes through; it is left as it is";
    if (exists && !S_ISREG(st.st_mode)) return "not a plain file; it is left as it is";
    if (exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return "read-only; it is left as it is";
    // The system's reason: a read-only file system, no permission, a full disk. A taken temporary
    // name is no reason: the next one was tried.
    const int reason = dos.LastHostError();
    if (reason == 0 || reason == EEXIST)
        return exists ? "the write failed; an existing file is left as it was"
                      : "the write failed; nothing is left of it";
    return "cannot be written: " + std::string(std::strerror(reason)) +
           (exists ? "; an existing file is left as it was" : "; nothing was written");
}

// --export IMAGE: QK.CFG into the target's directory inside the image, by [F]'s rules and code.
int ExportIntoImage(const CommandLine& request, const Operand& target, BatchStreams streams) {
    const Target& in = *target.where;
    const std::string out = (in.directory == "/" ? "" : in.directory) + "/" + std::string(DefaultConfigName);
    // Named as the target is, in the host's spelling: its directory's last '/' is the path's own.
    const std::string shown = ShownName(in.shown.substr(0, in.shown.rfind('/')) + "/" + std::string(DefaultConfigName));
    if (!in.ImageReadOnly().empty()) {
        streams.err << "hueza: " << shown << ": the image is read-only (" << in.ImageReadOnly()
                    << "); nothing was written\n";
        return 1;
    }
    HeadlessPc98 pc98(in.Dos());
    uint8_t attributes = 0;
    const bool exists = in.files->Attributes(out, attributes) == 0;
    if (exists && (attributes & DirectoryAttribute) != 0) {
        streams.err << "hueza: " << shown << ": is a directory; nothing was written\n";
        return 1;
    }
    if (exists && !request.force) {
        streams.err << "hueza: " << shown << ": exists; --force replaces it\n";
        return 1;
    }
    switch (WriteExport(pc98.con, out, in.directory, target.read.bytes)) {
        case ExportResult::Written: return 0;
        case ExportResult::NoSpace:
            streams.err << "hueza: " << shown << ": not enough free space in the image (the export needs "
                        << ConfigSpaceNeeded << " bytes); nothing was written\n";
            return 1;
        case ExportResult::Failed: break;
    }
    if (const std::string refusal = in.WriteRefusal(false); !refusal.empty()) {
        streams.err << refusal;
        return 1;
    }
    const std::string volume = in.VolumeRefusal();
    const std::string why = exists && (attributes & ReadOnlyAttribute) != 0 ? "read-only; it is left as it is"
                            : volume.empty() ? "the write failed; an existing file is left as it was"
                                             : volume + "; nothing was written";
    streams.err << "hueza: " << shown << ": " << why << "\n";
    return 1;
}

// Where --export writes: OUT as given, or QK.CFG beside the target as [F] takes an empty name.
struct ExportPlace {
    std::string out;
    PathText directory;
    bool found = false;  // the directory's path could be worked out
};

ExportPlace PlaceExport(const CommandLine& request, HeadlessPc98& pc98, const std::string& targetPath) {
    ExportPlace place;
    if (request.files.size() > 1) {
        place.out = request.files[1];
        PathText full;
        full.Commit(pc98.con.ExpandPath(place.out, full.End(), full.Free()));
        place.directory.Append(full.View().substr(0, DirectoryLength(full.View(), '/', false)));
        place.found = !full.Empty() && !full.Overflowed();
    } else {
        place.found = DeriveTargetDirectory(pc98.con, targetPath, place.directory) && !place.directory.Overflowed();
        place.out = std::string(place.directory.View()) + "/" + std::string(DefaultConfigName);
    }
    return place;
}

// Why the export is not written where it would go; empty when it may be. where is its directory.
std::string PlaceRefusal(const ExportPlace& place, const std::string& where, bool force, const HostDos& dos) {
    struct stat st {};
    if (!place.found || ::stat(where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const std::string broken = BrokenPath(place.out, dos.CurrentDirectory());
        return (broken.empty() ? ShownName(place.out) + ": no such directory" : broken) + "; nothing was written";
    }
    const std::string head = ShownName(place.out) + ": ";
    const std::string out = dos.Resolve(place.out);
    if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))  // --force does not help
        return head + "is a directory; nothing was written";
    if (!force && ::lstat(out.c_str(), &st) == 0) return head + "exists; --force replaces it";
    return {};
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
    if (opened.InImage() && request.files.size() == 1) return ExportIntoImage(request, target, streams);
    if (request.files.size() > 1 && request.files[1].empty()) {
        streams.err << "hueza: \"\": the name is empty; nothing was written\n";
        return 1;
    }
    const ExportPlace place = PlaceExport(request, pc98, target.path);
    const std::string where = place.directory.Empty() ? std::string("/") : std::string(place.directory.View());
    if (const std::string over = opened.OutputRefusal(place.out, pc98.dos); !over.empty()) {
        streams.err << "hueza: " << over << '\n';
        return UsageError;
    }
    if (const std::string refusal = PlaceRefusal(place, where, request.force, pc98.dos); !refusal.empty()) {
        streams.err << "hueza: " << refusal << '\n';
        return 1;
    }
    const std::string head = "hueza: " + ShownName(place.out) + ": ";
    pc98.dos.ForgetHostError();
    switch (WriteExport(pc98.con, place.out, place.directory.View(), target.read.bytes)) {
        case ExportResult::Written: return 0;
        case ExportResult::NoSpace:
            streams.err << head << "not enough free space (the export needs " << ConfigSpaceNeeded
                        << " bytes); nothing was written\n";
            return 1;
        case ExportResult::Failed: break;
    }
    streams.err << head
                << WriteFailure(pc98.dos, place.out, where == "/" ? std::string_view() : std::string_view(where))
                << '\n';
    return 1;
}

}  // namespace hueza
