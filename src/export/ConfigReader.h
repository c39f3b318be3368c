// The configuration file read back: the export's lines taken into a target's image.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "settings/Settings.h"

namespace hueza {

// What the reader says of a line: the English whole, and the same as its form (each %s taking the
// next argument: a name, a number, the file's own bytes) for a report that words it in the user's
// language. The texts are ASCII with the file's own bytes (Shift-JIS) where they quote it.
struct ConfigWords {
    std::string_view english;
    const char* form = "";
    std::array<std::string_view, 3> args{};
    uint8_t count = 0;
    uint8_t fileBytes = 0;  // bit i: args[i] holds the file's own bytes
    bool FileBytes(uint8_t i) const { return (fileBytes >> i & 1) != 0; }
};

// Where the reader says what it found. Line 0 is the file as a whole.
class ConfigReport {
public:
    // The file cannot be taken in.
    virtual void Problem(uint16_t line, const ConfigWords& words) = 0;
    // A line that holds no setting and is passed over.
    virtual void Note(uint16_t line, const ConfigWords& words) = 0;
    // A word the reader joins values with (" or ", " to "), in the report's language.
    virtual const char* Word(const char* english) { return english; }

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
