// HUEZA's command line on the host: the modes it can be started in, their options, the English
// lines it prints around the PC-98 screen, and the reading of a target file that every mode with
// a FILE starts with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc98/CodePage.h"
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

std::string UsageText();
std::string VersionText();

// Which operands are a target FILE: --apply's second, --export's first, the editor's one (none
// when it has several), all of --print's and --diff's, none of --demo's.
std::vector<size_t> TargetOperands(const CommandLine& line);

// How the program is to open the target: the editor and --apply read and write it, the others read.
enum class TargetAccess : uint8_t { Read, ReadWrite };

// A target file as the front door read it: its first bytes, or why it was refused. Whatever holds
// the file (a host path today), the result reads the same.
struct TargetRead {
    TargetBytes read;     // the first ImageSize bytes as far as the file has them, their count, its length
    std::string refusal;  // "hueza: FILE: reason" with its newline; empty when FILE is the target
    bool Refused() const { return !refusal.empty(); }
};

// Reads FILE (relative to directory) as the program opens it and checks that it is the file
// manager's program file of the version HUEZA edits.
TargetRead ReadTargetFile(const std::string& file, const std::string& directory, TargetAccess access);
// Why bytes read from FILE, wherever it lies, are not the file manager's program file of this
// version (too short, another version, another file); empty when they are.
std::string ContentRefusal(const std::string& file, const TargetBytes& read);
// Where the way to name (taken from directory unless absolute) breaks off before its last part:
// "PART: no such directory" or "PART: not a directory", PART as the name spells it and shown as
// ShownName shows it; empty when every directory on the way is there.
std::string BrokenPath(std::string_view name, const std::string& directory);

// The line for a start-up refused with this many operands; empty for one or none.
std::string OperandRefusal(size_t count);
// The English line after the editor refused its start with files (relative to directory): too
// many, or why the target is refused; with none given and no QK98.COM there, --demo is named.
std::string StartRefusal(const std::vector<std::string>& files, const std::string& directory);

}  // namespace hueza
