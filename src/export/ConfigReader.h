// The configuration file read back: the export's lines taken into a target's image.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/Settings.h"

namespace hueza {

// Where the reader says what it found. Line 0 is the file as a whole. The texts are ASCII with the
// file's own bytes (Shift-JIS) where they quote it.
class ConfigReport {
public:
    // The file cannot be taken in.
    virtual void Problem(uint16_t line, std::string_view text) = 0;
    // A line that holds no setting and is passed over.
    virtual void Note(uint16_t line, std::string_view text) = 0;

protected:
    ~ConfigReport() = default;
};

// No QK.CFG is more than a few KB; a file past this is refused before it is read.
inline constexpr uint32_t ConfigLargest = 65536;

// Takes every line of the export's format into the image and the values: the texts into their
// fields, each value checked against its item's range and packed by the codec. Every line is to be
// there once. Image and values change only when the whole file is good; false after any problem.
bool ReadConfig(std::string_view content, SettingsImage& image, ItemValues& values, ConfigReport& report);

}  // namespace hueza
