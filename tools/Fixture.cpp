/*
 * Builds a target file in memory, to be saved or read back as settings. The constructor lays down
 * the pattern, the chained setters overwrite chosen positions, and Demo fills in a full set of
 * items through them. Image, Values and WriteTo all start from the same bytes.
 */
#include "Fixture.h"

#include <cstdio>

namespace hueza {

// 37 is odd, so 256 consecutive offsets give 256 different values before the run repeats: 11, 48,
// 85 and so on.
uint8_t PatternByte(size_t offset) { return static_cast<uint8_t>((offset * 37u + 11u) & 0xFFu); }

TargetFixture::TargetFixture(size_t length) : bytes(length) {
    for (size_t i = 0; i < length; ++i) bytes[i] = PatternByte(i);
    // Must follow the pattern loop, which would overwrite it; a shorter file stays pure pattern.
    if (length >= SignaturePosition + TargetSignature.size()) Raw(SignaturePosition, TargetSignature);
}

TargetFixture& TargetFixture::Set(uint16_t position, uint8_t value) {
    // Unchecked: position must lie in 1 to bytes.size().
    bytes[position - 1u] = value;
    return *this;
}

TargetFixture& TargetFixture::Raw(uint16_t position, std::string_view raw) {
    for (size_t i = 0; i < raw.size(); ++i) bytes[position - 1u + i] = static_cast<uint8_t>(raw[i]);
    return *this;
}

TargetFixture& TargetFixture::Text(uint16_t position, std::string_view sjis) {
    Raw(position, sjis);
    // Takes size + 1 bytes in all; the rest of a slot keeps its pattern.
    return Set(static_cast<uint16_t>(position + sjis.size()), 0);
}

TargetFixture TargetFixture::Demo() {
    TargetFixture f;
    // Colours: frame white, title cyan reversed, popup magenta reversed, the rest a spread.
    f.Set(3394, 128 + 7).Set(3395, 5 + 8).Set(3396, 128 + 3 + 8);
    const uint8_t colors[12] = {6, 5, 3, 2, 1, 4, 7, 6, 5, 3, 7, 4};
    for (uint16_t i = 0; i < 12; ++i) f.Set(static_cast<uint16_t>(3397 + i), colors[i]);
    f.Set(3409, 7 + 8).Set(3410, 4 + 8).Set(3411, 6 + 8 + 32);
    // Analog background (stored as 3) in a dark blue-green.
    f.Set(3387, 3).Set(3388, 4).Set(3389, 2).Set(3390, 8);
    f.Set(3385, 1).Set(3386, 0).Set(3412, 0);
    f.Set(3413, 4);  // Space 0, Ems40 on
    f.Set(426, 0x02 | 0x01 | 0x40 | 0x10);
    f.Set(421, 2).Set(422, 0);
    f.Text(429, "4096");
    const char* firstBlock[] = {"A:\\", "B:\\", "A:\\BIN", "A:\\DOC", "A:\\TOOLS", "C:\\WORK"};
    // The last slot starts at 649 + 48 * 25 = 1849 and ends at 1896, just before the second block.
    for (uint16_t i = 0; i < 26; ++i) f.Text(static_cast<uint16_t>(649 + 48 * i), i < 6 ? firstBlock[i] : "");
    // Replaces the empty text the loop put in slot 6, so it has to come after it.
    f.Text(649 + 48 * 6, "A:\\\x95\xB6\x8F\x91");  // A:\文書
    const char* secondBlock[] = {"*.DOC", "*.TXT", "*.BAT"};
    for (uint16_t i = 0; i < 26; ++i) f.Text(static_cast<uint16_t>(1897 + 48 * i), i < 3 ? secondBlock[i] : "");
    const char* commands[] = {"VZ", "LHA a", "LHA x", "LHA l", "PKZIP"};
    for (uint16_t i = 0; i < 5; ++i) f.Text(static_cast<uint16_t>(3145 + 48 * i), commands[i]);
    return f;
}

SettingsImage TargetFixture::Image() const {
    // Zeroed first, so a short fixture leaves the tail zero.
    SettingsImage image{};
    for (size_t i = 0; i < image.size() && i < bytes.size(); ++i) image[i] = bytes[i];
    return image;
}

ItemValues TargetFixture::Values() const {
    ItemValues values{};
    UnpackImage(Image(), values);
    return values;
}

bool TargetFixture::WriteTo(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closes even after a short write, and a failed final flush counts as failure.
    return std::fclose(file) == 0 && ok;
}

}  // namespace hueza
