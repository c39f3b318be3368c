// The files a run of the editor wrote and kept, for the lines after the screen that say what was
// written where: a save, and an export by the name its temporary file was given at the end.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/files/PassingFiles.h"

namespace hueza {

class WrittenFiles final : public PassingFiles {
public:
    explicit WrittenFiles(DosFiles& files) : PassingFiles(files) {}

    Opened OpenFile(std::string_view path, Open how) override;
    Moved Write(Id file, const uint8_t* buffer, size_t size) override;
    FileResult Close(Id file) override;
    FileResult Delete(std::string_view path) override;
    FileResult Replace(std::string_view from, std::string_view to) override;

    // As the DOS above named them, in the order they were first kept; a file deleted since is left out.
    const std::vector<std::string>& Kept() const { return kept_; }

private:
    struct Held {
        std::string path;
        bool written = false;
    };
    std::map<Id, Held> open_;
    std::vector<std::string> kept_;
};

}  // namespace hueza
