// HUEZA's main program: start-up, the item loop, saving and the single exit routine.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/Console.h"
#include "console/Keys.h"
#include "settings/Settings.h"

namespace hueza {

// Everything the run owns, from start-up to exit.
struct Program {
    explicit Program(Console& console) : con(console) {}

    Console& con;
    SettingsImage image{};
    TargetBytes lastRead{};
    ItemValues values{};
    std::string_view targetPath;
    bool sampleMode = false;
    bool previewActive = false;
    bool screenDrawn = false;  // the editor screen has been shown, so closing reports clear it first
    KeyState keys{};
};

inline constexpr std::string_view DefaultTargetPath = "QK98.COM";

// Runs HUEZA on the console; ends only through the console's Exit.
[[noreturn]] void RunHueza(Console& con);

void SaveTarget(Program& program);
[[noreturn]] void ExitProgram(Program& program, uint8_t exitCode);
[[noreturn]] void ShowUsage(Program& program);
// A read, write or close that failed after a successful open: put back what the run changed,
// report the DOS error number and end with it.
[[noreturn]] void FailIo(Program& program, uint16_t error);

// The closing line after the editor ends: "   HUEZA Ver2.42" followed by the message.
void WriteClosingLine(Console& con, std::string_view message);

}  // namespace hueza
