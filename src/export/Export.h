// The commands that reach beyond the target: the configuration export and the two child programs.
#pragma once

#include <cstdint>

#include "flow/Program.h"

namespace hueza {

enum class Tool : uint8_t { Editor, Companion };

void ExportConfig(Program& program, uint8_t currentItem, uint8_t editValue);
void LaunchTool(Program& program, Tool tool, uint8_t currentItem, uint8_t editValue);

}  // namespace hueza
