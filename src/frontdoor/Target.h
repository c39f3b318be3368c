// Where a target lives: a host file, or a file inside a disk image (IMAGE::PATH, or IMAGE alone
// when it holds one target), opened by one call for the front door and the page alike. Every
// caller reads, saves and writes beside it through the DOS that holds it, and the guards on
// outputs and on the image's writes live here once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontdoor/CommandLine.h"
#include "platform/disk/Fat.h"
#include "platform/disk/Image.h"
#include "platform/disk/ImageSource.h"
#include "platform/disk/Search.h"
#include "platform/disk/VolumeFiles.h"
#include "platform/pc98/HostDos.h"

namespace hueza {

// Why FILE could not be opened as a target.
enum class TargetProblem : uint8_t {
    None,
    Unreadable,   // the image file named by IMAGE::PATH could not be opened
    NotAnImage,   // named as an image (by IMAGE::PATH or its ending) or one by its content, HUEZA cannot read it
    NoTarget,     // the image holds no copy of the program file
    Several,      // it holds several: listing names them, for the user to name one
    NotInImage,   // PATH is not in the image, or the way to it cannot be read
    Directory,    // PATH is a directory in the image
    DriveLetter,  // IMAGE::X:PATH with a letter that names no volume of the image
    OneColon,     // IMAGE:PATH, no host file, where IMAGE is a disk image: detail is the two-colon form
};

// Held in place: the volume, its files and the DOS point into one another.
struct Target {
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    std::string argument;   // FILE as given
    std::string path;       // in its DOS: FILE, or the volume's path as the directories spell it
    std::string directory;  // in an image, the path's directory ("/" for the root)
    TargetProblem problem = TargetProblem::None;
    std::string imageName;               // the image file as given, where FILE was taken for one
    std::string detail;                  // the reason as the host or the disk layer gave it; also
                                         // why a file tried as an image is none
    Words said;                          // NotInImage: the disk layer's reason, to be worded
    std::vector<std::string> problems;   // NoTarget, Several: what the search could not read
    std::vector<disk::ImagePath> found;  // Several: the targets in the image
    disk::ImagePath where;               // opened in an image: the image, partition and path there

    // The lines for standard error when refused, and for Several the targets' names, one a line,
    // for standard output: the front door's words (the page has its own).
    std::string Message() const;
    std::string Listing() const;
    std::string DriveRefusal() const;

    bool InImage() const { return files != nullptr; }
    // As messages name it: FILE, or IMAGE::PATH in the host's spelling.
    std::string Shown() const;
    // The DOS that holds the target: the host's, or one over the image's volume whose current
    // directory is the target's.
    HostDos& Dos() const { return *dos; }
    bool WriteProtected() const { return image && image->WriteProtected(); }
    // Empty when the image may be written (or the target is a host file), else why not.
    const std::string& ImageReadOnly() const;

    // The target's first bytes, checked as the program checks them, wherever it lies.
    TargetRead Read(TargetAccess access) const;
    // A host file tried as an image first: its refusal names both where it is neither.
    TargetRead ReadPlain(TargetAccess access) const;
    // Why an output at out, a path of the DOS at (the target's own, or the host's beside an
    // image), may not be written: it is the target itself, or the image that holds it. Empty when
    // it is neither; else the words after "OUT: ".
    std::string OutputRefusal(const std::string& out, const HostDos& at) const;
    // The line for a write the image refused (read-only, changed or replaced under HUEZA; with
    // damage, also a volume damaged where the write would go); empty when there is none.
    std::string WriteRefusal(bool withDamage = true) const;
    // Whether the volume refused the last write as damaged, before any byte of it was written.
    bool Damaged() const;
    // The volume's last refusal in the host's words; empty when there was none.
    std::string VolumeRefusal() const;

    HostDos* dos = nullptr;
    std::unique_ptr<disk::ImageBytes> file;
    std::optional<disk::Image> image;
    std::optional<disk::Volume> volume;
    disk::Entry entry;
    std::unique_ptr<disk::VolumeFiles> files;
    std::unique_ptr<HostDos> imageDos;
};

// The volume's Shift-JIS names as the host's command line takes them, in UTF-8, where they come
// back to the same bytes; else the bytes, which ShownName writes as \xNN.
std::string FromVolume(const std::string& sjis);
std::string HostSpelling(disk::ImagePath path);
// The line after a write into a disk image, naming the file as FILE takes it (shown, the host's spelling).
std::string WrittenLine(const std::string& shown);

// FILE (relative to host's current directory) opened where it lives: a host file, held by host,
// or a file in a disk image that images opens. Always a target; problem says whether it opened.
std::unique_ptr<Target> OpenTarget(const std::string& file, HostDos& host, disk::ImageSource& images);

}  // namespace hueza
