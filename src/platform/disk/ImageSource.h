// Where the front door and the page open a disk image from: the host's files or the page's picked
// file. The opening of the target over it is theirs alike; only the bytes and the clock differ.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/disk/Fat.h"
#include "platform/disk/Search.h"
#include "platform/disk/Storage.h"
#include "platform/disk/VolumeFiles.h"

namespace hueza::disk {

// An image's bytes with the guard its holder keeps around every write.
class ImageBytes : public Storage, public ImageGuard {
public:
    // Empty when the image may be written, else why not ("its mode is read-only", ...).
    virtual const std::string& ReadOnly() const = 0;
    // Whether the host file at path (absolute) is this image, so that no output lands on it.
    virtual bool IsFile(const std::string& path) const = 0;
};

class ImageSource {
public:
    // Nothing at the path, a plain file, a block device (a disk, opened as its raw dump), something else.
    enum class Found { None, File, Device, Other };

    virtual ~ImageSource() = default;
    virtual Found Look(const std::string& path) = 0;
    // path absolute. Null with error set.
    virtual std::unique_ptr<ImageBytes> Open(const std::string& path, std::string& error) = 0;
    // A path inside the image as the user typed it, in the volume's spelling.
    virtual std::string VolumeSpelling(const std::string& typed) { return typed; }
    // The time of writing for a file the target's DOS creates.
    virtual DosStamp Now() = 0;
    // Which of the targets an image holds to open, or -1: the host takes only a lone one (several
    // are listed for the user to name one), the page asks.
    virtual int Choose(const std::vector<ImagePath>& found, const std::vector<std::string>& problems) {
        (void)problems;
        return found.size() == 1 ? 0 : -1;
    }
};

}  // namespace hueza::disk
