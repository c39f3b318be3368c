// HUEZA without the screen: a target's settings printed, exported, applied from a QK.CFG and
// compared, for scripts. The same codec, export and save as the editor's, on a headless machine.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace hueza {

enum class BatchMode { Print, Export, Apply, Diff };

struct BatchRequest {
    BatchMode mode = BatchMode::Print;
    bool json = false;    // --print: one JSON object
    bool force = false;   // --export: an existing OUT may be replaced
    bool dryRun = false;  // --apply: say what would change, write nothing
    std::vector<std::string> files;  // the mode's operands, in order
};

struct BatchStreams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// Exit statuses beside 0 and 1.
inline constexpr int BatchDiffer = 1;   // --diff: the files differ
inline constexpr int BatchTrouble = 2;  // --diff's trouble, and arguments a mode does not take

// True when the arguments name a batch mode; error then says what in them the mode does not take.
bool BatchArguments(const std::vector<std::string>& args, BatchRequest& request, std::string& error);

// Carries out the request with relative paths from currentDirectory; the exit status.
int RunBatch(const BatchRequest& request, const std::string& currentDirectory, BatchStreams streams);

}  // namespace hueza
