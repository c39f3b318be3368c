// The commands that reach beyond the target: the configuration export and the two child programs.
// They draw only their own messages and the child's screen; the caller redraws the editor.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/Console.h"
#include "console/Text.h"
#include "settings/Settings.h"

namespace hueza {

enum class Tool : uint8_t { Editor, Companion };

inline constexpr uint16_t PathCapacity = 1024;
using PathText = Text<PathCapacity>;
// The export is at most about 3.8 KB: 52 slot lines of 47 bytes, 5 more slots and 36 short lines.
using ConfigText = Text<4096>;
inline constexpr std::string_view DefaultConfigName = "QK.CFG";
inline constexpr uint8_t ConfigNameLength = 12;
inline constexpr int32_t ConfigSpaceNeeded = 3428;

// How much of an expanded path is its directory: up to, not including, the last separator.
// A path that ends in the separator is all directory. In a Shift-JIS path a trail byte is never a
// separator; in a UTF-8 one every separator byte is one.
uint16_t DirectoryLength(std::string_view path, char separator, bool shiftJis);
// The target's directory, without a trailing separator (empty for the root); false if it cannot be had.
bool DeriveTargetDirectory(Console& con, std::string_view targetPath, PathText& directory);

// The text of the 48-byte field at a position: up to its first zero byte, at most 47 bytes.
std::string_view SlotText(const SettingsImage& image, uint16_t position);
void WriteSlotBlock(ConfigText& out, const SettingsImage& image, uint16_t first, char digit);
// The 103 lines of the configuration file, each ended by CR LF.
void BuildConfig(const SettingsImage& image, ConfigText& out);

// Writes the file as HUEZA$0.TMP (or $1 .. $9 where that name is taken) in its directory and, once
// that reads back whole and is closed, gives it the name in place of any file there; false, with the temporary
// file removed and an old file as it was, when the creation, the write, the close or the replacing
// fails or the old file may not be written.
bool WriteConfigFile(Console& con, std::string_view path, const ConfigText& content);
enum class ExportResult : uint8_t { Written, NoSpace, Failed };
// The free-space test on the directory, then the image's lines written by WriteConfigFile. Here, so
// that [F] takes it in without one more stack frame.
inline ExportResult WriteExport(Console& con, std::string_view path, std::string_view directory,
                                const SettingsImage& image) {
    // The space an existing file of the same name would give back is not counted.
    if (con.FreeBytes(directory) < ConfigSpaceNeeded) return ExportResult::NoSpace;
    ConfigText content;
    BuildConfig(image, content);
    return WriteConfigFile(con, path, content) ? ExportResult::Written : ExportResult::Failed;
}

// [F]: packs the values into the image, asks on the message row for a file name in the target's
// directory, and writes the image's lines into that file.
void ExportConfig(Console& con, std::string_view targetPath, const ItemValues& values, SettingsImage& image);
// [E] and [C]: packs the values into the image and runs the child on a cleared screen; after the
// companion, the target's image and the values are read back from the file, and lastRead follows it.
void LaunchTool(Console& con, Tool tool, std::string_view targetPath, SettingsImage& image, ItemValues& values,
                TargetBytes& lastRead);

}  // namespace hueza
