// PC-98 disk images on the host: the image file held open (read-only where it must be, its size
// and time watched, locked while a save has the target open), for Target to open the target in.
#pragma once

#include <memory>
#include <string>

struct stat;

#include "platform/disk/ImageSource.h"

namespace hueza {

// The image file through one descriptor: only the bytes asked for are read. A block device (a CF
// card in a reader) is held the same way, opened exclusively, and each write synced to it.
class ImageFile final : public disk::ImageBytes {
public:
    // Read-write where the file and its file system allow it, else read-only (why is kept).
    static std::unique_ptr<ImageFile> Open(const std::string& path, std::string& error);
    ~ImageFile() override;

    uint64_t Size() const override { return size_; }
    FileFailure Read(uint64_t offset, std::span<uint8_t> bytes) override;
    FileFailure Write(uint64_t offset, std::span<const uint8_t> bytes) override;
    FileFailure MayWrite() override;
    FileFailure Lock() override;
    void Unlock() override;

    const std::string& ReadOnly() const override { return readOnly_; }
    // The same device and inode; for a block device, the same device number.
    bool IsFile(const std::string& path) const override;

private:
    ImageFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // None, or whether the image at the path was written (Changed) or is another file (Replaced).
    FileFailure Unchanged() const;
    bool SameNode(const struct stat& st) const;

    int fd_;
    std::string path_;  // as opened, to see that the image at it is still this one
    std::string readOnly_;
    uint64_t size_ = 0;
    uint64_t device_ = 0, inode_ = 0;
    bool blockDevice_ = false;
    uint64_t deviceNumber_ = 0;              // a block device's
    int64_t seconds_ = 0, nanoseconds_ = 0;  // the modification time HUEZA last saw or left
    int locks_ = 0;
};

// Disk images as the host holds them: image files opened through ImageFile, the time of writing
// the host's local time.
class HostImages final : public disk::ImageSource {
public:
    Found Look(const std::string& path) override;
    std::unique_ptr<disk::ImageBytes> Open(const std::string& path, std::string& error) override;
    // Typed in UTF-8, the path is the image's Shift-JIS; bytes that are no UTF-8 are taken as they are.
    std::string VolumeSpelling(const std::string& typed) override;
    disk::DosStamp Now() override;
};

}  // namespace hueza
