// What a run of HUEZA owns from start-up to exit, passed to every step of the program flow.
#pragma once

#include <string_view>

#include "console/Console.h"
#include "console/Keys.h"
#include "export/Export.h"
#include "screen/BackgroundPreview.h"
#include "settings/Settings.h"

namespace hueza {

struct RunState {
    explicit RunState(Console& console) : con(console) {}

    Console& con;
    SettingsImage image{};
    TargetBytes lastRead{};
    ItemValues values{};
    std::string_view targetPath;  // the full path, once it has been expanded at start
    PathText expandedTarget;
    bool sampleMode = false;
    BackgroundPreview preview;
    bool screenDrawn = false;  // the editor screen has been shown, so closing reports clear it first
    KeyState keys{};
};

}  // namespace hueza
