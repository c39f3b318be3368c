// The ways a run ends: each puts back what the run changed on the machine, then ends the process.
//
// Failures are reported in three ways, by what the user can do about them:
// - a message and status 1 (ShowUsage after a start-up message, or the save's "could not update"
//   line): the argument or the file is wrong as given and nothing was written; the user corrects it;
// - "I/O error N" and status N (FailIo): a read, write or close failed on a file that opened, so
//   the DOS error number is the one precise cause, and the status hands it to a batch file;
// - the abnormal-end message on the message row (the export's, in export/): only the QK.CFG is
//   lost, the target is untouched, so the run goes on after a key.
#pragma once

#include <cstdint>
#include <string_view>

#include "flow/RunState.h"

namespace hueza {

[[noreturn]] void ExitProgram(RunState& run, uint8_t exitCode);
[[noreturn]] void ShowUsage(RunState& run);
// A read, write or close that failed after a successful open: put back what the run changed,
// report the DOS error number and end with it.
[[noreturn]] void FailIo(RunState& run, uint16_t error);
// Closes the file; a close that fails ends the run through FailIo.
void CloseOrFail(RunState& run, FileHandle file);

// clang-format off: the Shift-JIS texts keep their runs of escaped literals as written
// The start's refusal of a file that is not this version, and the save's of a file put in the target's place.
inline constexpr std::string_view WrongVersion =
    "  ----- \x83o\x81[\x83W\x83\x87\x83\x93 \x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 -----";  // バージョン が不正です
// clang-format on

// The closing line after the editor ends: "   HUEZA Ver2.42" followed by the message.
void WriteClosingLine(Console& con, std::string_view message);

}  // namespace hueza
