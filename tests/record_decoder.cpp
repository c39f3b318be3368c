// Not a test: the keys, replies and refusals the key decoder makes of a fixed set of terminal
// inputs, printed one line each, so that tools/record-runs can hold a change to the decoder
// against the decoder before it. Each input is fed whole, then cut into two reads at every place.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal/KeyDecoder.h"

namespace {

using hueza::KeyDecoder;
using hueza::PcKey;

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (char c : bytes) {
        // Without the cast a negative char would widen to eight digits: E9 would become FFFFFFE9,
        // and the three-byte buffer would keep only "FF".
        std::snprintf(two, sizeof(two), "%02X", static_cast<uint8_t>(c));
        out += two;
    }
    return out;
}

// The input fed with the second part `pauseMs` after the first, then the wait run out.
std::string Decode(const std::string& input, size_t cut, long pauseMs) {
    // A new decoder for each call, so nothing held from one input can reach the next.
    KeyDecoder d;
    std::vector<PcKey> keys;
    std::string out;
    // The clock is a plain number moved by hand, so the output doesn't depend on how fast the
    // program runs.
    long now = 1000;
    for (size_t i = 0; i < input.size(); ++i) {
        // The index never reaches input.size(), so that value as the cut means no pause at all.
        if (i == cut) {
            now += pauseMs;
            // Runs at the later time before the next byte goes in, so a wait that ended during the
            // pause is settled first.
            d.Tick(now, keys);
        }
        d.Feed(static_cast<uint8_t>(input[i]), now, keys);
    }
    char text[32];
    // Taken before the last Tick, while the decoder may still be holding an unfinished sequence.
    std::snprintf(text, sizeof(text), " held=%ld", d.MsUntilExpiry(now));
    out += text;
    d.Tick(now + KeyDecoder::ReplyTimeoutMs, keys);
    for (const PcKey& k : keys) {
        std::snprintf(text, sizeof(text), " %d:%d", static_cast<int>(k.kind), static_cast<int>(k.value));
        out += text;
    }
    // Keys are printed first and replies after them, so a line doesn't show how the two were
    // interleaved.
    for (hueza::TerminalReply r : d.TakeReplies()) {
        std::snprintf(text, sizeof(text), " reply%d", static_cast<int>(r));
        out += text;
    }
    std::snprintf(text, sizeof(text), " refused=%u", d.TakeRefused());
    out += text;
    return out;
}

// The order is fixed, so two recordings can be compared line by line.
std::vector<std::string> Inputs() {
    std::vector<std::string> in;
    // The count-and-char constructor keeps byte 00 as a string of length one.
    for (int b = 0; b < 256; ++b) in.push_back(std::string(1, static_cast<char>(b)));
    for (int b = 0; b < 256; ++b) in.push_back(std::string("\x1B") + static_cast<char>(b));
    const std::vector<std::string> params = {
        "",    "0",   "1",   "2",   "3",   "4",   "5",    "6",    "7",    "8",    "9",    "10",  "11",  "12",
        "13",  "14",  "15",  "16",  "17",  "18",  "19",   "20",   "21",   "22",   "23",   "24",  "25",  "26",
        "27",  "28",  "29",  "30",  "31",  "32",  "33",   "34",   "35",   "1;2",  "1;3",  "1;4", "1;5", "1;6",
        "1;7", "1;8", "2;2", "3;5", "5;2", "6;5", "11;2", "15;2", "17;2", "21;2", "24;2", "1;"};
    // Each parameter text is paired with all 63 final bytes from 40 to 7E, whether or not a
    // terminal sends such a sequence.
    for (const std::string& p : params)
        for (int final = 0x40; final <= 0x7E; ++final) in.push_back("\x1B[" + p + static_cast<char>(final));
    for (int b = 0x20; b < 0x7F; ++b) in.push_back(std::string("\x1BO") + static_cast<char>(b));
    for (int b = 0x20; b < 0x7F; ++b) in.push_back(std::string("\x1B[[") + static_cast<char>(b));
    // Longer cases: background replies ended in different ways or broken off, sequences
    // interrupted by another Esc, overlong numbers, and UTF-8 whole or cut short, such as E6 96
    // without its third byte.
    const std::vector<std::string> more = {
        "\x1B]11;rgb:0a0a/1414/1e1e\x1B\\",
        "\x1B]11;rgb:0/0/0\a",
        "\x1B]11;rgba:0/0/0/0\a",
        "\x1B]11;" + std::string(100, '0') + "\ax",
        "\x1B]1x",
        "\x1B]\x1B[A",
        "\x1B]11;rgb:0\x1B[A",
        "\x1B[?1;2\x1B[Bq",
        "\x1B[?64;1;2;6;9;15;16;17;18;21;22;28;29c",
        "\x1B[?62;22c\x1B]11;rgb:1/2/3\a",
        "\x1B\x1B[A",
        "\x1B\x1B\x1B",
        "\x1B[12345678901234567890A",
        "\x1B[Z\x1B[200~q",
        "\xEF\xBD\xB6",
        "\xE6\x96\x87",
        "a\xC3\xA9",
        "\xF0\x9F\x98\x80\xE2\x82\xAC",
        "\xE6\x96",
        "\xE6\x1B[A",
        "\xC3\x1Bx",
        "\x1B[1;5C\x1BOP\x1B[15~\x7F\x03\r",
    };
    in.insert(in.end(), more.begin(), more.end());
    return in;
}

}  // namespace

int main() {
    for (const std::string& input : Inputs()) {
        std::printf("%s whole%s\n", Hex(input).c_str(), Decode(input, input.size(), 0).c_str());
        // Both parts have at least one byte, so a single-byte input gets only its whole line. The
        // three bytes of Esc [ A give five lines: one whole, and two cuts with two pauses each.
        for (size_t cut = 1; cut < input.size(); ++cut) {
            for (long pause : {10L, 60L}) {
                std::printf("%s cut%zu+%ld%s\n", Hex(input).c_str(), cut, pause, Decode(input, cut, pause).c_str());
            }
        }
    }
    return 0;
}
