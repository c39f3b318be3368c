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

[[noreturn]] void ExitProgram(Program& program, uint8_t exitCode);
[[noreturn]] void ShowUsage(Program& program);
// A read, write or close that failed after a successful open: put back what the run changed,
// report the DOS error number and end with it.
[[noreturn]] void FailIo(Program& program, uint16_t error);
// Closes the file; a close that fails ends the run through FailIo.
void CloseOrFail(Program& program, FileHandle file);

// The closing line after the editor ends: "   HUEZA Ver2.42" followed by the message.
void WriteClosingLine(Console& con, std::string_view message);

}  // namespace hueza
