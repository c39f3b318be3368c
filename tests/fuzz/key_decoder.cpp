// The key decoder on terminal input that comes in chunks at chosen times, among the terminal's
// replies. Nothing is held past its wait, a whole cursor key after anything at all is that key,
// and UTF-8 is taken exactly as a strict decoder takes it.
#include <string>
#include <vector>

#include "Input.h"
#include "platform/terminal/Glyphs.h"
#include "platform/terminal/KeyDecoder.h"

using namespace hueza;
using hueza::fuzz::Fail;
using hueza::fuzz::Input;

namespace {

const char* const Pieces[] = {
    "\x1B[A",
    "\x1BOB",
    "\x1B[1;2P",
    "\x1B[21;2~",
    "\x1B",
    "\x1B[",
    "\x1B]",
    "\x1B]11;",
    "\x1B]11;rgb:0a0a/1414/1e1e\x1B\\",
    "\x1B]11;rgb:0/0/0\a",
    "\x1B[?64;1;2;6;22c",
    "\x1B[?",
    "\x1B\\",
    "\xC3",
    "\xC3\xA9",
    "\xE3\x81",
    "\xE3\x81\x82",
    "\xE0\x81\x99",
    "\xF0\x9F\x98\x80",
    "\x03",
    "\x7F",
    "\r",
    // the replies to the colour question
    "\x1BP1$r0;38:2::1:2:3m\x1B\\",
    "\x1BP>|tmux 3.3a\x1B\\",
    "\x1BP0$r",
    "\x1BP",
};

void CheckExpiry(const KeyDecoder& d, long now) {
    const long left = d.MsUntilExpiry(now);
    if (d.Pending() ? left < 0 || left > KeyDecoder::ReplyTimeoutMs : left != -1) Fail("wait", std::to_string(left));
}

// Bytes 80h-FFh alone, decoded by the rules for well-formed UTF-8: a sequence broken by a byte
// gives nothing (one refusal) and that byte starts afresh.
void CheckUtf8(Input& in) {
    std::string bytes;
    while (!in.Empty()) bytes += static_cast<char>(in.Byte() | 0x80);
    std::vector<PcKey> expected;
    uint32_t refused = 0;
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        size_t length = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) length = 2;
        if (b >= 0xE0 && b <= 0xEF) length = 3;
        if (b >= 0xF0 && b <= 0xF4) length = 4;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
        if (length == 0) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (; j < i + length && j < bytes.size(); ++j) {
            const auto c = static_cast<uint8_t>(bytes[j]);
            if (j == i + 1 ? c < low || c > high : (c & 0xC0) != 0x80) break;
        }
        if (j == bytes.size() && j < i + length) break;  // still held at the end
        if (j < i + length) {
            ++refused;
            i = j;
            continue;
        }
        char32_t cp = b & (0x7F >> length);
        for (size_t k = i + 1; k < j; ++k) cp = (cp << 6) | (static_cast<uint8_t>(bytes[k]) & 0x3F);
        const std::string sjis = CodePointToSjis(cp);
        if (sjis.empty()) ++refused;
        for (char c : sjis) expected.push_back(PcKey::Char(static_cast<uint8_t>(c)));
        i = j;
    }
    KeyDecoder d;
    std::vector<PcKey> keys;
    for (char c : bytes) d.Feed(static_cast<uint8_t>(c), 0, keys);
    if (keys != expected) Fail("utf-8 keys");
    if (d.TakeRefused() != refused) Fail("utf-8 refusals");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    if (in.Byte() == 'U') {
        CheckUtf8(in);
        return 0;
    }
    KeyDecoder d;
    std::vector<PcKey> keys;
    long now = 0;
    auto feed = [&](const std::string& bytes) {
        for (char c : bytes) {
            d.Feed(static_cast<uint8_t>(c), now, keys);
            d.TakeReplies();
            CheckExpiry(d, now);
        }
    };
    while (!in.Empty()) {
        switch (in.Below(6)) {
            case 0: feed(in.Bytes(in.Below(8) + 1)); break;
            case 1: feed(Pieces[in.Below(sizeof(Pieces) / sizeof(Pieces[0]))]); break;
            case 2:  // time passes, and the terminal looks at the wait as it does before a read
                now += in.Byte() * 8;
                d.Tick(now, keys);
                CheckExpiry(d, now);
                break;
            default: feed(std::string(1, static_cast<char>(in.Byte()))); break;
        }
    }
    KeyDecoder after = d;
    keys.clear();
    for (char c : std::string("\x1B[A")) after.Feed(static_cast<uint8_t>(c), now, keys);
    if (keys.empty() || !(keys.back() == PcKey::Edit(EditingKey::Up)) || after.Pending()) Fail("an up after it");
    d.Tick(now + KeyDecoder::ReplyTimeoutMs, keys);
    if (d.Pending() || d.MsUntilExpiry(now) != -1) Fail("held past every wait");
    return 0;
}
