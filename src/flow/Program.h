// HUEZA's main program: start-up, the item loop, saving and the single exit routine.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/Console.h"
#include "console/Keys.h"
#include "export/Export.h"
#include "settings/Settings.h"

namespace hueza {

// Everything the run owns, from start-up to exit.
struct Program {
    explicit Program(Console& console) : con(console) {}

    Console& con;
    SettingsImage image{};
    TargetBytes lastRead{};
    ItemValues values{};
    std::string_view targetPath;  // the full path, once it has been expanded at start
    PathText expandedTarget;
    bool sampleMode = false;
    bool previewActive = false;
    bool screenDrawn = false;  // the editor screen has been shown, so closing reports clear it first
    KeyState keys{};
};

inline constexpr std::string_view DefaultTargetPath = "QK98.COM";

// Runs HUEZA on the console; ends only through the console's Exit.
[[noreturn]] void RunHueza(Console& con);

void SaveTarget(Program& program);
// Writes the image at offset 0 of an open target, reads it back and sets the stamp back; 0, or the
// DOS error (a write that came short or did not reach the disk is a write fault). On an error the
// file's old bytes are put back and it is closed.
uint16_t WriteTargetImage(Program& program, FileHandle file);
[[noreturn]] void ExitProgram(Program& program, uint8_t exitCode);
[[noreturn]] void ShowUsage(Program& program);
// A read, write or close that failed after a successful open: put back what the run changed,
// report the DOS error number and end with it.
[[noreturn]] void FailIo(Program& program, uint16_t error);

// The closing line after the editor ends: "   HUEZA Ver2.42" followed by the message.
void WriteClosingLine(Console& con, std::string_view message);

}  // namespace hueza
