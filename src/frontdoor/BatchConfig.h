// The QK.CFG that --apply reads, and its problems and notes as the user reads them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "export/ConfigReader.h"
#include "frontdoor/BatchStreams.h"
#include "platform/pc98/HostWords.h"

namespace hueza {

class HostDos;

// Problems and notes as "hueza: CFG:LINE: text"; past a handful of notes only their count, at the end.
class StreamReport final : public ConfigReport {
public:
    StreamReport(std::ostream& err, std::string name) : err_(err), name_(std::move(name)) {}
    // The count of the notes not shown.
    void Finish() {
        if (notes_ > ShownNotes)
            err_ << "hueza: " << name_ << ": " << Tr("note: %s more notes", std::to_string(notes_ - ShownNotes))
                 << "\n";
    }
    void Problem(uint16_t line, const ConfigWords& words) override { Say(line, "", words); }
    void Note(uint16_t line, const ConfigWords& words) override {
        if (++notes_ <= ShownNotes) Say(line, Tr("note: "), words);
    }
    const char* Word(const char* english) override { return Tr(english); }

private:
    static constexpr unsigned ShownNotes = 5;
    void Say(uint16_t line, const char* kind, const ConfigWords& words);
    std::ostream& err_;
    std::string name_;
    unsigned notes_ = 0;
};

// The CFG from a file, a pipe (as bash's <(...) gives) or standard input; false after the line
// that says why it cannot be read (left ends it: what is left as it was).
bool ReadConfigText(const std::string& config, const HostDos& dos, BatchStreams streams, const std::string& left,
                    std::string& content);

}  // namespace hueza
