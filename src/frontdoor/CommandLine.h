// HUEZA's command line on the host: the modes it can be started in, their options, and the
// English lines it prints around the PC-98 screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Settings.h"

namespace hueza {

// What a command line asks for. A new mode is a value here, a row in the option table in
// CommandLine.cpp and a case where main dispatches; a mode without the screen also names its
// operands in CommandLine.cpp and runs in Batch.cpp.
enum class Mode : uint8_t { Edit, Help, Version, Print, Export, Apply, Diff, Demo };

struct CommandLine {
    Mode mode = Mode::Edit;
    std::string value;               // the mode option's argument, for a mode that takes one
    std::vector<std::string> files;  // the operands, in order, options and "--" taken out
    bool json = false;               // --print --json
    bool force = false;              // --export --force
    bool dryRun = false;             // --apply --dry-run
    std::string error;               // set when the command line is refused (exit UsageError)
};

// The exit status of a refused command line, as command-line tools have it.
inline constexpr int UsageError = 2;

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// A name or an argument as a message shows it: well-formed UTF-8 as it is, every control character
// (C0, DEL, C1) and every byte that is not well-formed UTF-8 as \xNN, so that no name can become a
// terminal's escape sequence.
std::string ShownName(std::string_view name);

std::string UsageText();
std::string VersionText();

// Why the start-up refuses FILE (as the program opens it, relative to directory), as one line
// "hueza: FILE: reason" with its newline; empty when nothing is wrong with the file.
std::string TargetRefusal(const std::string& file, const std::string& directory);
// The same for a FILE that is only to be read, which then fills the image and the count read.
std::string ReadTargetFile(const std::string& file, const std::string& directory, bool forWriting, SettingsImage& bytes,
                           uint16_t& length);
// The line for a start-up refused with this many operands; empty for one or none.
std::string OperandRefusal(size_t count);

}  // namespace hueza
