// A disk image opened on the page: the picked file read only where the disk code asks (a 256 MB
// image opens as quickly as a small one), the program's writes kept by the page, which offers
// the image back; the target found as the host finds it, several offered to choose from.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "disk/Fat.h"
#include "disk/Image.h"
#include "disk/Search.h"
#include "disk/VolumeFiles.h"
#include "platform/pc98/HostDos.h"

namespace hueza {

class PageStorage final : public disk::Storage {
public:
    PageStorage();
    uint64_t Size() const override { return size_; }
    FileFailure Read(uint64_t offset, std::span<uint8_t> bytes) override;
    FileFailure Write(uint64_t offset, std::span<const uint8_t> bytes) override;

private:
    uint64_t size_;
};

// Held in place: the volume and the DOS point into it.
struct PageImage {
    PageImage() = default;
    PageImage(const PageImage&) = delete;
    PageImage& operator=(const PageImage&) = delete;
    PageStorage storage;
    std::optional<disk::Image> image;
    std::optional<disk::Volume> volume;
    disk::Entry entry;
    std::string path;  // inside the volume
    std::unique_ptr<disk::VolumeFiles> files;
    std::unique_ptr<HostDos> dos;  // current directory: the target's
};

enum class PageOpen { Plain, Opened, Refused };

// Plain: the page's file is no image (the page has put it into the memory file system, or
// refused it, as it says in its return). Refused: the page has said why. In an image, the target
// is the file that carries the mark.
PageOpen OpenPageImage(const std::string& name, const disk::FileMark& mark, PageImage& target, bool& plainTaken);

}  // namespace hueza
