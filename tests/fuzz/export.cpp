// The configuration export of any image: always its 103 lines, each ended by CR LF, never cut off.
#include "export/Export.h"
#include "Input.h"

using namespace hueza;
using hueza::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsImage image{};
    hueza::fuzz::Fill(image, data, size);
    for (uint8_t& b : image)
        if (b == '\r' || b == '\n') b = 'x';  // a line break inside a text would make two lines of it
    ConfigText out;
    BuildConfig(image, out);
    if (out.Overflowed()) Fail("cut off");
    const std::string_view text = out.View();
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) Fail("a bare line feed");
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) Fail("a bare carriage return");
        if (text[i] == '\n') ++lines;
    }
    if (lines != 103 || text.substr(text.size() - 2) != "\r\n") Fail("lines", std::to_string(lines));
    ConfigText again;
    BuildConfig(image, again);
    if (again.View() != text) Fail("not the same twice");
    return 0;
}
