// The ways a run ends: each puts back what the run changed on the machine, then ends the process.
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
