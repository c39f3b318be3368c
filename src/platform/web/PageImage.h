// A disk image opened on the page: the picked file read only where the disk code asks (a 256 MB
// image opens as quickly as a small one), the program's writes kept by the page, which offers
// the image back. The target in it is opened as the host opens one; several are offered to
// choose from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/disk/ImageSource.h"

namespace hueza {

// Nothing of the page's guards a write: the page keeps every write until the image is offered back.
class PageStorage final : public disk::ImageBytes {
public:
    PageStorage();
    uint64_t Size() const override { return size_; }
    FileFailure Read(uint64_t offset, std::span<uint8_t> bytes) override;
    FileFailure Write(uint64_t offset, std::span<const uint8_t> bytes) override;
    FileFailure MayWrite() override { return FileFailure::None; }
    FileFailure Lock() override { return FileFailure::None; }
    void Unlock() override {}
    const std::string& ReadOnly() const override { return none_; }
    bool IsFile(const std::string&) const override { return false; }

private:
    uint64_t size_;
    std::string none_;
};

// The picked file, at path (absolute), as the one file there is; the targets found in it offered
// to the user, the page's clock for the stamps.
class PageImages final : public disk::ImageSource {
public:
    explicit PageImages(std::string path) : path_(std::move(path)) {}
    Found Look(const std::string& path) override { return path == path_ ? Found::File : Found::None; }
    std::unique_ptr<disk::ImageBytes> Open(const std::string& path, std::string& error) override;
    disk::DosStamp Now() override;
    int Choose(const std::vector<disk::ImagePath>& found, const std::vector<std::string>& problems) override;

private:
    std::string path_;
};

// Why the page's file is no image (the page puts it into the memory file system, or refuses it
// where its name says it is one): whether it was taken as a plain target.
bool PageTakesPlain(const std::string& why, bool named);
// The target found but not opened: word names the page's text for it.
void PageRefuses(const char* word, const std::string& detail);

}  // namespace hueza
