// FILE inside a PC-98 disk image: the image file held open on the host (read-only where it must
// be, its size and time watched, locked while a save has the target open), the target found in it,
// and the stand-in DOS whose files are the image's volume.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/Fat.h"
#include "disk/Image.h"
#include "disk/VolumeFiles.h"
#include "frontdoor/CommandLine.h"
#include "platform/pc98/HostDos.h"
#include "settings/Settings.h"

namespace hueza {

// The image file through one descriptor: only the bytes asked for are read.
class ImageFile final : public disk::Storage, public disk::ImageGuard {
public:
    // Read-write where the file and its file system allow it, else read-only (why is kept).
    // shown names it in messages, as the user gave it.
    static std::unique_ptr<ImageFile> Open(const std::string& path, const std::string& shown, std::string& error);
    ~ImageFile() override;

    uint64_t Size() const override { return size_; }
    FileFailure Read(uint64_t offset, std::span<uint8_t> bytes) override;
    FileFailure Write(uint64_t offset, std::span<const uint8_t> bytes) override;
    FileFailure MayWrite() override;
    FileFailure Lock() override;
    void Unlock() override;

    // Empty when the image may be written, else why not ("its mode is read-only", ...).
    const std::string& ReadOnly() const { return readOnly_; }
    // The one line for a write the image refused, empty when none was.
    const std::string& Problem() const { return problem_; }
    // Whether the host file at path is this image (the same device and inode), so that nothing
    // HUEZA writes as an output lands on it.
    bool IsFile(const std::string& path) const;

private:
    ImageFile(int fd, std::string path, std::string shown)
        : fd_(fd), path_(std::move(path)), shown_(std::move(shown)) {}
    bool Unchanged();

    int fd_;
    std::string path_;  // as opened, to see that the image at it is still this one
    std::string shown_;
    std::string readOnly_;
    std::string problem_;
    uint64_t size_ = 0;
    uint64_t device_ = 0, inode_ = 0;
    int64_t seconds_ = 0, nanoseconds_ = 0;  // the modification time HUEZA last saw or left
    int locks_ = 0;
};

// Held in place: the volume and the DOS point into it.
struct ImageTarget {
    ImageTarget() = default;
    ImageTarget(const ImageTarget&) = delete;
    ImageTarget& operator=(const ImageTarget&) = delete;
    std::string argument;   // FILE as given
    std::string shown;      // IMAGE::PATH, as messages name it
    std::string path;       // inside the volume, as the directories spell it
    std::string directory;  // the path's directory, "/" for the root
    std::unique_ptr<ImageFile> file;
    std::optional<disk::Image> image;
    std::optional<disk::Volume> volume;
    disk::Entry entry;
    std::unique_ptr<disk::VolumeFiles> files;
    std::unique_ptr<HostDos> dos;  // current directory: the target's

    // The target's first bytes, checked as a plain FILE is.
    TargetRead Read(TargetAccess access) const;
    // The line to show after a write the image refused (read-only, changed or replaced under
    // HUEZA, a volume damaged where the write would go); empty when there is none.
    std::string Problem() const;
};

enum class ImageOpen { Plain, Opened, Refused };

// Whether FILE (relative to directory) is a disk image or IMAGE::PATH, and if so the target in
// it, opened. Refused: message holds the lines for standard error, listing the names of several
// targets (one a line) for standard output.
ImageOpen OpenImageTarget(const std::string& file, const std::string& directory, ImageTarget& target,
                          std::string& message, std::string& listing);

}  // namespace hueza
