// Terminal input bytes to PC-98 key presses.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc98/Keyboard.h"

namespace hueza {

// What a terminal sends back when asked, on the same input as the keys.
enum class TerminalReply : uint8_t {
    Background,        // OSC 11 with an rgb: colour
    DeviceAttributes,  // DA1: CSI ? ... c
    DirectColour,      // 24-bit colour taken: DECRQSS gives back the RGB colour just set, or tmux answers
};

class KeyDecoder {
public:
    // A lone ESC is a key of its own when nothing follows it within this time.
    static constexpr int EscapeTimeoutMs = 40;
    // A reply begun (ESC ] 11 ; or ESC [ ?) may come in slower pieces; it is never typed.
    static constexpr int ReplyTimeoutMs = 1000;
    // How long after the start-up question its replies may still come, where DA1's answer does not end it.
    static constexpr int RepliesDueMs = 1000;
    // Asks whether the terminal takes 24-bit colour: an RGB colour set and read back (DECRQSS),
    // and the terminal's name (XTVERSION), as tmux answers and converts colours itself.
    static constexpr const char* DirectColourQuery = "\x1B[38;2;1;2;3m\x1BP$qm\x1B\\\x1B[0m\x1B[>q";

    // The terminal was asked at this time: until its DA1 answer (or RepliesDueMs), an ESC may begin a
    // reply split anywhere, and waits as long as a reply may take.
    void ExpectReplies(long nowMs) {
        repliesDue_ = true;
        repliesDueUntil_ = nowMs + RepliesDueMs;
    }
    void Feed(uint8_t byte, long nowMs, std::vector<PcKey>& out);
    // Gives the held ESC (and what followed it) as plain keys once the wait has run out.
    void Tick(long nowMs, std::vector<PcKey>& out);
    bool Pending() const { return !sequence_.empty() || utf8Need_ > 0; }
    // Milliseconds until Tick would give the held bytes; -1 when nothing is held.
    long MsUntilExpiry(long nowMs) const;
    // Typed characters without a Shift-JIS form since the last call; the terminal rings for them.
    uint32_t TakeRefused() {
        const uint32_t n = refused_;
        refused_ = 0;
        return n;
    }
    // The replies recognised since the last call, in order; they give no keys.
    std::vector<TerminalReply> TakeReplies() { return std::exchange(replies_, {}); }

private:
    void Begin(long nowMs);
    void Finish(std::vector<PcKey>& out);
    void Flush(std::vector<PcKey>& out);
    void Plain(uint8_t byte, std::vector<PcKey>& out);
    bool InReply() const;
    long HoldMs() const;
    void FeedIntroducer(uint8_t byte, long nowMs, std::vector<PcKey>& out);
    void FeedCsi(uint8_t byte, std::vector<PcKey>& out);
    void FeedOsc(uint8_t byte, long nowMs, std::vector<PcKey>& out);
    void FeedDcs(uint8_t byte, long nowMs, std::vector<PcKey>& out);
    // The steps of a reply: a byte that makes it none, its end, an ESC that breaks it.
    void NotAReply(uint8_t byte, long nowMs, std::vector<PcKey>& out);
    void EndReply();
    void BrokenReply(uint8_t byte, long nowMs, std::vector<PcKey>& out);
    void DropUtf8();

    std::string sequence_;  // an escape sequence being read, ESC first
    long since_ = 0;
    long fedAt_ = 0;  // the time of the byte being decoded
    std::string utf8_;
    size_t utf8Need_ = 0;
    long utf8Since_ = 0;
    uint32_t refused_ = 0;
    bool dropping_ = false;    // the rest of an overlong reply goes until its end
    bool repliesDue_ = false;  // asked, and DA1 not answered yet
    long repliesDueUntil_ = 0;
    std::vector<TerminalReply> replies_;
};

}  // namespace hueza
