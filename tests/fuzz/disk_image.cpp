// Any bytes as a disk image: nothing crashes; every file that reads, written back with its own
// bytes, leaves the image as it was (refused or not); a file that is made reads back.
#include <algorithm>

#include "Input.h"
#include "platform/disk/Fat.h"
#include "platform/disk/Search.h"
#include "settings/Settings.h"

using namespace hueza::disk;
using hueza::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> original(data, data + size);
    MemoryStorage storage(original);
    std::string error;
    std::optional<Image> image = Image::Open(storage, "fuzz.img", error);
    if (!image) {
        if (error.empty()) Fail("refused without a reason");
        return 0;
    }
    std::vector<std::string> problems;
    FindTargets(*image, "fuzz.img", {hueza::TargetSignature, hueza::SignaturePosition - 1u}, problems);
    for (const Partition& partition : image->Partitions()) {
        std::optional<Volume> volume = Volume::Mount(*image, partition, error);
        if (!volume) continue;
        std::vector<Entry> files;
        const Result walked = volume->Walk([&](const std::string&, const Entry& e) {
            if (files.size() < 16) files.push_back(e);
        });
        if (!walked && walked.error.empty()) Fail("a walk failed without a reason");
        for (const Entry& file : files) {
            std::vector<uint8_t> bytes;
            if (file.IsDirectory() || !volume->ReadFile(file, bytes)) continue;
            if (bytes.size() != file.size) Fail("read a file's bytes short");
            bytes.resize(std::min<size_t>(bytes.size(), 3500));
            const Result written = volume->WriteInPlace(file, bytes);
            if (!written && written.error.empty()) Fail("a write refused without a reason");
            if (storage.Bytes() != original) Fail("writing a file's own bytes changed the image");
        }
        const std::vector<uint8_t> config(1500, 'c');
        Entry root;
        if (!volume->Find("/", root)) Fail("no root directory");
        if (volume->CreateOrReplace(root, "QK.CFG", config, {})) {
            Entry made;
            std::vector<uint8_t> back;
            if (!volume->Find("/QK.CFG", made) || !volume->ReadFile(made, back) || back != config) {
                Fail("a made file does not read back");
            }
        }
        break;  // the made file changed the image: the next partition is not the fuzzer's any more
    }
    return 0;
}
