// The line input against a small model of it: any keys (editing keys, BACKSPACE, ESC, halves of
// Shift-JIS characters, more than fits) give the model's line, echoed where it was typed.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Input.h"
#include "platform/pc98/HostConsole.h"

using namespace hueza;
using hueza::fuzz::Fail;
using hueza::fuzz::Input;

namespace {

struct Script final : KeySource {
    std::vector<PcKey> keys;
    size_t next = 0;
    void WaitForKeys(Machine& machine) override { machine.Keys().Press(keys.at(next++)); }
};

// The line the keys type: BACKSPACE takes the last character, ESC all, RETURN ends it; a key that
// sends 0 and a code is not text; at most 126 bytes. Also the longest the line was on the way.
std::string Model(const std::vector<uint8_t>& bytes, size_t& longest) {
    std::vector<std::string> typed;
    size_t length = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        if (b == 13) break;
        if (b == 0) {
            ++i;
        } else if (b == 8) {
            if (!typed.empty()) {
                length -= typed.back().size();
                typed.pop_back();
            }
        } else if (b == 27) {
            typed.clear();
            length = 0;
        } else if (b >= 0x20) {
            std::string ch(1, static_cast<char>(b));
            if (IsSjisLead(b) && i + 1 < bytes.size()) ch += static_cast<char>(bytes[++i]);
            if (length + ch.size() <= 126) {
                typed.push_back(ch);
                length += ch.size();
                longest = std::max(longest, length);
            }
        }
    }
    std::string line;
    for (const std::string& ch : typed) line += ch;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t keep = in.Byte();
    const auto column = static_cast<uint8_t>(in.Below(ScreenColumns) + 1);
    Script script;
    while (!in.Empty()) {
        const uint8_t b = in.Byte();
        if (b == 0xFF) {
            script.keys.push_back(PcKey::Edit(static_cast<EditingKey>(in.Below(EditingKeyCount))));
        } else if (IsSjisLead(b)) {  // typed characters come whole: a trail follows its lead
            const uint8_t t = in.Byte();
            script.keys.push_back(PcKey::Char(b));
            script.keys.push_back(PcKey::Char(static_cast<uint8_t>(t < 0x40 || t == 0x7F || t > 0xFC ? 0x40 : t)));
        } else if (b != 0) {
            script.keys.push_back(PcKey::Char(b));
        }
    }
    script.keys.push_back(PcKey::Char(13));

    Machine machine;
    HostDos dos("/");
    HostConsole con(machine, dos, script, {}, [](const std::string&) { return std::nullopt; });
    con.Initialise();
    con.MoveCursor(column, 17);
    char buffer[256] = {};
    const uint8_t n = con.ReadLine(buffer, keep);

    // What the keys sent, byte by byte, as the program reads them.
    std::vector<uint8_t> bytes;
    Machine fresh;
    HostDos freshDos("/");
    Script again;
    again.keys = script.keys;
    HostConsole reader(fresh, freshDos, again, {}, [](const std::string&) { return std::nullopt; });
    reader.Initialise();
    while (again.next < again.keys.size() || fresh.Keys().Waiting() > 0) bytes.push_back(reader.ReadKey());
    size_t longest = 0;
    const std::string line = Model(bytes, longest);
    if (std::string(buffer, n) != line.substr(0, keep)) Fail("line");

    // A line that always fitted on its row shows there, with nothing after it. (BACKSPACE does not go
    // back up into a row the echo has wrapped from.)
    if (column + longest <= 80) {
        const std::string shown = machine.Text().RowText(17, column, 80);
        if (shown.compare(0, line.size(), line) != 0) Fail("echo", shown);
        if (shown.find_first_not_of(' ', line.size()) != std::string::npos) Fail("left over", shown);
    }
    return 0;
}
