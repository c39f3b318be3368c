// The settings codec on any image: a load and a save with no edit rewrite exactly the bytes they
// are known to rewrite, and values within their items' ranges come back as they went in.
#include "Input.h"
#include "settings/Settings.h"

using namespace hueza;
using hueza::fuzz::Fail;
using hueza::fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsImage image{};
    const size_t taken = hueza::fuzz::Fill(image, data, size);

    SettingsImage expected = image;
    ImageByte(expected, 3394) |= 0x80;
    ImageByte(expected, 3396) |= 0x80;
    if (ImageByte(expected, 3387) == 2) ImageByte(expected, 3387) = 3;
    ImageByte(expected, 426) &= static_cast<uint8_t>(~0x28);
    const uint8_t shared = ImageByte(image, 3413);
    ImageByte(expected, 3413) = static_cast<uint8_t>((shared & 0x03) | ((shared >> 2) == 1 ? 0x04 : 0));
    if (ImageByte(expected, 422) == 255) ImageByte(expected, 422) = 0;
    ItemValues values{};
    UnpackImage(image, values);
    SettingsImage saved = image;
    PackImage(values, saved);
    if (saved != expected) Fail("load and save");

    // Values within range, taken from the image's last bytes.
    Input in(data + taken, size - taken);
    ItemValues chosen{};
    for (uint8_t item = 0; item < ItemCount; ++item) {
        const ItemFacts& f = Items[item];
        chosen[item] = static_cast<uint8_t>(f.itemMin + in.Below(f.itemMax - f.itemMin + 1u));
    }
    PackImage(chosen, saved);
    ItemValues back{};
    UnpackImage(saved, back);
    if (chosen[Item::TextLine] == 1) chosen[Item::TextLine] = 0;  // stored as 0, which reads as 0
    if (back != chosen) Fail("values through a save");
    return 0;
}
