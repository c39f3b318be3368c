#include "platform/terminal/KeyDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "console/Encoding.h"
#include "platform/terminal/Glyphs.h"

namespace hueza {

namespace {

// How SHIFT reaches a function key: not at all, from an xterm modifier parameter (";2" and the
// others with bit 0 of modifier - 1), or in the sequence itself (rxvt's shifted keys).
enum class Shift : uint8_t { None, ByModifier, Always };

struct KeySequence {
    std::string_view form;  // the sequence with its modifier taken out and a CSI number as a plain number
    PcKey key;
    Shift shift = Shift::None;
};

using K = EditingKey;
constexpr PcKey F(uint8_t n) { return PcKey::Func(static_cast<uint8_t>(n - 1)); }

// Each terminal family's way of sending a key, one line each.
constexpr KeySequence Sequences[] = {
    // Cursor keys, HOME and END: ANSI (CSI), and VT100 application mode (SS3).
    {"\x1B[A", PcKey::Edit(K::Up)},
    {"\x1B[B", PcKey::Edit(K::Down)},
    {"\x1B[C", PcKey::Edit(K::Right)},
    {"\x1B[D", PcKey::Edit(K::Left)},
    {"\x1B[H", PcKey::Edit(K::HomeClear)},
    {"\x1B[F", PcKey::Edit(K::Help)},
    {"\x1BOA", PcKey::Edit(K::Up)},
    {"\x1BOB", PcKey::Edit(K::Down)},
    {"\x1BOC", PcKey::Edit(K::Right)},
    {"\x1BOD", PcKey::Edit(K::Left)},
    {"\x1BOH", PcKey::Edit(K::HomeClear)},
    {"\x1BOF", PcKey::Edit(K::Help)},
    {"\x1BOM", PcKey::Char(13)},  // keypad Enter in application mode
    // The editing block: VT220 numbers; 1 and 4 are HOME and END on the Linux console and in
    // screen and tmux, 7 and 8 in rxvt.
    {"\x1B[1~", PcKey::Edit(K::HomeClear)},
    {"\x1B[7~", PcKey::Edit(K::HomeClear)},
    {"\x1B[2~", PcKey::Edit(K::Insert)},
    {"\x1B[3~", PcKey::Edit(K::Delete)},
    {"\x1B[4~", PcKey::Edit(K::Help)},
    {"\x1B[8~", PcKey::Edit(K::Help)},
    {"\x1B[5~", PcKey::Edit(K::RollDown)},
    {"\x1B[6~", PcKey::Edit(K::RollUp)},
    // F1-F4: SS3 (xterm, VT100), CSI with a modifier (xterm's shifted ones), CSI [ (Linux console).
    {"\x1BOP", F(1)},
    {"\x1BOQ", F(2)},
    {"\x1BOR", F(3)},
    {"\x1BOS", F(4)},
    {"\x1B[P", F(1), Shift::ByModifier},
    {"\x1B[Q", F(2), Shift::ByModifier},
    {"\x1B[R", F(3), Shift::ByModifier},
    {"\x1B[S", F(4), Shift::ByModifier},
    {"\x1B[[A", F(1)},
    {"\x1B[[B", F(2)},
    {"\x1B[[C", F(3)},
    {"\x1B[[D", F(4)},
    {"\x1B[[E", F(5)},
    // F1-F10 as VT220 numbers, with or without a modifier (11-15 are rxvt's F1-F5).
    {"\x1B[11~", F(1), Shift::ByModifier},
    {"\x1B[12~", F(2), Shift::ByModifier},
    {"\x1B[13~", F(3), Shift::ByModifier},
    {"\x1B[14~", F(4), Shift::ByModifier},
    {"\x1B[15~", F(5), Shift::ByModifier},
    {"\x1B[17~", F(6), Shift::ByModifier},
    {"\x1B[18~", F(7), Shift::ByModifier},
    {"\x1B[19~", F(8), Shift::ByModifier},
    {"\x1B[20~", F(9), Shift::ByModifier},
    {"\x1B[21~", F(10), Shift::ByModifier},
    // rxvt and the Linux console send SHIFT+F3-F10 as the numbers of F13-F20.
    {"\x1B[25~", F(3), Shift::Always},
    {"\x1B[26~", F(4), Shift::Always},
    {"\x1B[28~", F(5), Shift::Always},
    {"\x1B[29~", F(6), Shift::Always},
    {"\x1B[31~", F(7), Shift::Always},
    {"\x1B[32~", F(8), Shift::Always},
    {"\x1B[33~", F(9), Shift::Always},
    {"\x1B[34~", F(10), Shift::Always},
};

// The form a finished sequence is looked up by, and its modifier (1 for none). A CSI's
// parameters are "number;modifier": only a "~" key keeps its number, a letter key keeps none.
std::string FormOf(const std::string& s, int& modifier) {
    modifier = 1;
    if (s[1] == 'O' || s[2] == '[') return s;  // SS3 and the Linux console: the bytes as they are
    const std::string params = s.substr(2, s.size() - 3);
    const size_t semicolon = params.find(';');
    if (semicolon != std::string::npos) modifier = std::atoi(params.substr(semicolon + 1).c_str());
    const char final = s.back();
    if (final != '~') return std::string("\x1B[") + final;
    return "\x1B[" + std::to_string(std::atoi(params.substr(0, semicolon).c_str())) + "~";
}

PcKey Shifted(const KeySequence& k, int modifier) {
    const bool shift =
        k.shift == Shift::Always || (k.shift == Shift::ByModifier && modifier > 1 && ((modifier - 1) & 1));
    return shift ? PcKey::Func(static_cast<uint8_t>(k.key.value + 10)) : k.key;
}

// Whether a byte can go on with the UTF-8 sequence held: after the lead, the ranges that leave out
// overlong forms, surrogates and code points past U+10FFFF.
bool Continues(const std::string& held, uint8_t b) {
    if ((b & 0xC0) != 0x80) return false;
    if (held.size() != 1) return true;
    switch (static_cast<uint8_t>(held[0])) {
        case 0xE0: return b >= 0xA0;
        case 0xED: return b < 0xA0;
        case 0xF0: return b >= 0x90;
        case 0xF4: return b < 0x90;
        default: return true;
    }
}

constexpr char BackgroundReply[] = "\x1B]11;";
constexpr size_t BackgroundReplyStart = sizeof(BackgroundReply) - 1;

// The DCS replies taken, each told by its start.
enum class DcsReply : uint8_t { SettingValid, SettingInvalid, Version };
struct DcsStart {
    std::string_view bytes;
    DcsReply reply;
};
constexpr DcsStart DcsReplies[] = {
    {"\x1BP1$r", DcsReply::SettingValid},    // DECRQSS: the setting asked for
    {"\x1BP0$r", DcsReply::SettingInvalid},  // DECRQSS: a setting the terminal does not know
    {"\x1BP>|", DcsReply::Version},          // XTVERSION
};

// The DECRQSS reply holds the colour of DirectColourQuery, however the terminal writes it.
bool KeepsDirectColour(std::string sgr) {
    for (char& c : sgr)
        if (c == ';') c = ':';
    for (std::string_view kept : {"38:2:1:2:3", "38:2::1:2:3", "38:2:0:1:2:3"})
        if (sgr.find(kept) != std::string::npos) return true;
    return false;
}

// Whether a DCS reply's text tells that the terminal shows direct colour: tmux keeps it.
bool TellsDirectColour(DcsReply reply, const std::string& text) {
    switch (reply) {
        case DcsReply::SettingValid: return KeepsDirectColour(text);
        case DcsReply::Version: return text.starts_with("tmux");
        case DcsReply::SettingInvalid: break;
    }
    return false;
}

}  // namespace

bool KeyDecoder::InReply() const {
    return (sequence_.size() >= 3 && (sequence_[1] == 'P' || (sequence_[1] == '[' && sequence_[2] == '?'))) ||
           (sequence_.size() >= BackgroundReplyStart &&
            sequence_.compare(0, BackgroundReplyStart, BackgroundReply) == 0);
}

// How long the sequence held waits for its next byte: a reply's pieces, or any sequence begun while
// the terminal's replies are still due, may come slowly.
long KeyDecoder::HoldMs() const {
    const bool due = repliesDue_ && since_ < repliesDueUntil_;
    return InReply() || due ? ReplyTimeoutMs : EscapeTimeoutMs;
}

long KeyDecoder::MsUntilExpiry(long nowMs) const {
    if (sequence_.empty() && utf8Need_ == 0) return -1;
    long at = utf8Need_ > 0 ? utf8Since_ + EscapeTimeoutMs : since_ + ReplyTimeoutMs;
    if (!sequence_.empty()) at = std::min(at, since_ + HoldMs());
    return std::max(0L, at - nowMs);
}

// A reply cut short is dropped, never typed; so is a character whose last bytes never came.
void KeyDecoder::Tick(long nowMs, std::vector<PcKey>& out) {
    if (!sequence_.empty() && nowMs - since_ >= HoldMs()) {
        if (InReply()) {
            sequence_.clear();
            dropping_ = false;
        } else {
            Flush(out);
        }
    }
    if (utf8Need_ > 0 && nowMs - utf8Since_ >= EscapeTimeoutMs) DropUtf8();  // a lead the flush gave too
}

// Not a sequence after all: ESC is a key, and the rest are typed again.
void KeyDecoder::Flush(std::vector<PcKey>& out) {
    const std::string held = sequence_;
    sequence_.clear();
    out.push_back(PcKey::Char(0x1B));
    for (size_t i = 1; i < held.size(); ++i) Plain(static_cast<uint8_t>(held[i]), out);
}

// The user hears that the character was not taken.
void KeyDecoder::DropUtf8() {
    utf8_.clear();
    utf8Need_ = 0;
    ++refused_;
}

void KeyDecoder::Plain(uint8_t b, std::vector<PcKey>& out) {
    if (utf8Need_ > 0) {
        if (Continues(utf8_, b)) {
            utf8_ += static_cast<char>(b);
            if (--utf8Need_ == 0) {
                const std::string sjis = CodePointToSjis(DecodeUtf8(utf8_));
                if (sjis.empty()) ++refused_;  // not silently lost: the user hears it was refused
                for (char c : sjis) out.push_back(PcKey::Char(static_cast<uint8_t>(c)));
                utf8_.clear();
            }
            return;
        }
        DropUtf8();  // a broken sequence: the byte that broke it is decoded afresh
    }
    if (b >= 0xC2 && b <= 0xF4) {
        utf8_ = std::string(1, static_cast<char>(b));
        utf8Need_ = Utf8Length(b) - 1u;
        utf8Since_ = fedAt_;
        return;
    }
    if (b >= 0x80) return;
    if (b == 0x03) {
        out.push_back(PcKey::StopKey());
    } else if (b == 0x7F) {
        out.push_back(PcKey::Char(0x08));  // the terminal's Backspace is the PC-98's BS
    } else {
        out.push_back(PcKey::Char(b));
    }
}

// A whole escape sequence: the key it stands for, if it is one we know.
void KeyDecoder::Finish(std::vector<PcKey>& out) {
    const std::string s = std::exchange(sequence_, {});
    int modifier = 1;
    const std::string form = FormOf(s, modifier);
    for (const KeySequence& k : Sequences) {
        if (k.form == form) {
            out.push_back(Shifted(k, modifier));
            return;
        }
    }
}

// ESC starts a sequence that the next bytes (or the timeout) decide.
void KeyDecoder::Begin(long nowMs) {
    sequence_.clear();
    sequence_.push_back('\x1B');
    since_ = nowMs;
}

void KeyDecoder::Feed(uint8_t b, long nowMs, std::vector<PcKey>& out) {
    fedAt_ = nowMs;
    if (sequence_.empty()) {
        if (b == 0x1B) {
            if (utf8Need_ > 0) DropUtf8();  // ESC breaks a character and is itself the start of a key
            Begin(nowMs);
        } else {
            Plain(b, out);
        }
        return;
    }
    // ESC inside a key sequence or a CSI reply: the one cut short goes, and a new one begins. OSC and
    // DCS replies end with ESC \ and look at it themselves.
    if (b == 0x1B && sequence_.size() >= 2 && sequence_[1] != ']' && sequence_[1] != 'P') {
        Begin(nowMs);
        return;
    }
    sequence_ += static_cast<char>(b);
    if (sequence_.size() == 2) {
        FeedIntroducer(b, nowMs, out);
    } else if (sequence_[1] == ']') {
        FeedOsc(b, nowMs, out);
    } else if (sequence_[1] == 'P') {
        FeedDcs(b, nowMs, out);
    } else if (sequence_[1] == 'O') {
        Finish(out);  // SS3 and one byte
    } else {
        FeedCsi(b, out);
    }
}

// The byte after ESC: CSI, SS3, OSC or DCS go on; anything else makes ESC a key of its own.
void KeyDecoder::FeedIntroducer(uint8_t b, long nowMs, std::vector<PcKey>& out) {
    if (b == '[' || b == 'O' || b == ']' || b == 'P') return;
    if (b == 0x1B) {  // ESC ESC: the first is a key, the second may begin a sequence
        out.push_back(PcKey::Char(0x1B));
        Begin(nowMs);
        return;
    }
    Flush(out);  // ESC followed by a plain key: both are keys
}

// ESC [ and more: the Linux console's function keys (ESC [ [ and a letter), a reply to DA1, or a
// CSI key up to its final byte.
void KeyDecoder::FeedCsi(uint8_t b, std::vector<PcKey>& out) {
    const size_t n = sequence_.size();
    if (n == 3 && b == '[') return;
    if (n == 4 && sequence_[2] == '[') {
        Finish(out);
        return;
    }
    if (InReply()) {  // CSI ? ...: only its final byte matters
        if (b >= 0x40 && b <= 0x7E) {
            if (b == 'c') {
                replies_.push_back(TerminalReply::DeviceAttributes);
                repliesDue_ = false;  // the last question's answer: the others came before it
            }
            sequence_.clear();
        } else {
            sequence_.resize(3);  // a long attribute list stays small
        }
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        Finish(out);
        return;
    }
    if (n > 16) sequence_.clear();  // no key is this long
}

// A byte that no reply asked for goes on with: what is held was typed, and an ESC begins the next.
void KeyDecoder::NotAReply(uint8_t b, long nowMs, std::vector<PcKey>& out) {
    const bool escape = b == 0x1B;
    if (escape) sequence_.pop_back();
    Flush(out);
    if (escape) Begin(nowMs);
}

void KeyDecoder::EndReply() {
    sequence_.clear();
    dropping_ = false;
}

// ESC and no backslash: the reply was broken, and a new sequence begins.
void KeyDecoder::BrokenReply(uint8_t b, long nowMs, std::vector<PcKey>& out) {
    EndReply();
    Begin(nowMs);
    Feed(b, nowMs, out);
}

// ESC ] 11 ; colour, ended by BEL or ESC \. Anything else after ESC ] was typed (Alt+]).
void KeyDecoder::FeedOsc(uint8_t b, long nowMs, std::vector<PcKey>& out) {
    const size_t n = sequence_.size();
    if (n <= BackgroundReplyStart) {
        if (sequence_.back() != BackgroundReply[n - 1]) NotAReply(b, nowMs, out);
        return;
    }
    if (b == 0x07 || (b == '\\' && sequence_[n - 2] == '\x1B')) {
        const size_t end = n - (b == 0x07 ? 1 : 2);
        const std::string colour = sequence_.substr(BackgroundReplyStart, end - BackgroundReplyStart);
        if (!dropping_ && colour.compare(0, 4, "rgb:") == 0) replies_.push_back(TerminalReply::Background);
        EndReply();
        return;
    }
    if (sequence_[n - 2] == '\x1B') {
        BrokenReply(b, nowMs, out);
        return;
    }
    if (b != 0x1B && n > 64) {  // no colour is this long
        sequence_.resize(BackgroundReplyStart);
        dropping_ = true;
    }
}

// ESC P, one of the replies asked for, ended by ESC \. Anything else after ESC P was typed (Alt+P).
void KeyDecoder::FeedDcs(uint8_t b, long nowMs, std::vector<PcKey>& out) {
    const DcsStart* reply = nullptr;
    bool begun = false;  // what is held may still become a reply
    for (const DcsStart& d : DcsReplies) {
        if (reply == nullptr && sequence_.starts_with(d.bytes)) reply = &d;
        begun = begun || d.bytes.starts_with(sequence_);
    }
    if (reply == nullptr) {
        if (!begun) NotAReply(b, nowMs, out);
        return;
    }
    const size_t n = sequence_.size(), start = reply->bytes.size();
    if (n == start) return;
    if (b == '\\' && sequence_[n - 2] == '\x1B') {
        if (!dropping_ && TellsDirectColour(reply->reply, sequence_.substr(start, n - 2 - start)))
            replies_.push_back(TerminalReply::DirectColour);
        EndReply();
        return;
    }
    if (n >= start + 2 && sequence_[n - 2] == '\x1B') {
        BrokenReply(b, nowMs, out);
        return;
    }
    if (b != 0x1B && n > 64) {  // no reply asked for is this long
        sequence_.resize(start);
        dropping_ = true;
    }
}

}  // namespace hueza
