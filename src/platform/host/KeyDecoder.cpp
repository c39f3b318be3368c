#include "platform/host/KeyDecoder.h"

#include <algorithm>
#include <cstdlib>

#include "console/Encoding.h"
#include "platform/host/Glyphs.h"

namespace hueza {

namespace {

void Arrow(char final, std::vector<PcKey>& out) {
    switch (final) {
        case 'A': out.push_back(PcKey::Edit(EditingKey::Up)); break;
        case 'B': out.push_back(PcKey::Edit(EditingKey::Down)); break;
        case 'C': out.push_back(PcKey::Edit(EditingKey::Right)); break;
        case 'D': out.push_back(PcKey::Edit(EditingKey::Left)); break;
        case 'H': out.push_back(PcKey::Edit(EditingKey::HomeClear)); break;
        case 'F': out.push_back(PcKey::Edit(EditingKey::Help)); break;
        default: break;
    }
}

void FunctionKey(int n, bool shift, std::vector<PcKey>& out) {
    if (n >= 1 && n <= 10) out.push_back(PcKey::Func(static_cast<uint8_t>((shift ? 10 : 0) + n - 1)));
}

bool ShiftIn(int modifier) { return modifier > 1 && ((modifier - 1) & 1); }

// "\x1B[" params final: the keys a terminal sends as CSI sequences.
void Csi(const std::string& params, char final, std::vector<PcKey>& out) {
    int first = 0, modifier = 1;
    const size_t semicolon = params.find(';');
    first = std::atoi(params.substr(0, semicolon).c_str());
    if (semicolon != std::string::npos) modifier = std::atoi(params.substr(semicolon + 1).c_str());
    if (final >= 'P' && final <= 'S') {
        FunctionKey(final - 'P' + 1, ShiftIn(modifier), out);
        return;
    }
    if (final != '~') {
        Arrow(final, out);
        return;
    }
    switch (first) {
        case 1:
        case 7: out.push_back(PcKey::Edit(EditingKey::HomeClear)); return;
        case 2: out.push_back(PcKey::Edit(EditingKey::Insert)); return;
        case 3: out.push_back(PcKey::Edit(EditingKey::Delete)); return;
        case 4:
        case 8: out.push_back(PcKey::Edit(EditingKey::Help)); return;
        case 5: out.push_back(PcKey::Edit(EditingKey::RollDown)); return;
        case 6: out.push_back(PcKey::Edit(EditingKey::RollUp)); return;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: FunctionKey(first - 10, ShiftIn(modifier), out); return;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: FunctionKey(first - 11, ShiftIn(modifier), out); return;
        case 25:
        case 26:  // SHIFT+F3/F4 on some terminals
            FunctionKey(first - 22, true, out);
            return;
        case 28:
        case 29: FunctionKey(first - 23, true, out); return;
        case 31:
        case 32:
        case 33:
        case 34: FunctionKey(first - 24, true, out); return;
        default: return;
    }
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

}  // namespace

bool KeyDecoder::InReply() const {
    return (sequence_.size() >= 3 && sequence_[1] == '[' && sequence_[2] == '?') ||
           (sequence_.size() >= BackgroundReplyStart &&
            sequence_.compare(0, BackgroundReplyStart, BackgroundReply) == 0);
}

long KeyDecoder::MsUntilExpiry(long nowMs) const {
    if (sequence_.empty() && utf8Need_ == 0) return -1;
    long at = utf8Need_ > 0 ? utf8Since_ + EscapeTimeoutMs : since_ + ReplyTimeoutMs;
    if (!sequence_.empty()) at = std::min(at, since_ + (InReply() ? ReplyTimeoutMs : EscapeTimeoutMs));
    return std::max(0L, at - nowMs);
}

// A reply cut short is dropped, never typed; so is a character whose last bytes never came.
void KeyDecoder::Tick(long nowMs, std::vector<PcKey>& out) {
    if (!sequence_.empty() && nowMs - since_ >= (InReply() ? ReplyTimeoutMs : EscapeTimeoutMs)) {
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

void KeyDecoder::Finish(std::vector<PcKey>& out) {
    const std::string s = sequence_;
    sequence_.clear();
    if (s.size() >= 3 && s[1] == 'O') {
        const char final = s[2];
        if (final >= 'P' && final <= 'S') {
            FunctionKey(final - 'P' + 1, false, out);
        } else if (final == 'M') {
            out.push_back(PcKey::Char(13));
        } else {
            Arrow(final, out);
        }
        return;
    }
    if (s.size() >= 4 && s[1] == '[' && s[2] == '[') {  // Linux console F1-F5
        if (s[3] >= 'A' && s[3] <= 'E') FunctionKey(s[3] - 'A' + 1, false, out);
        return;
    }
    Csi(s.substr(2, s.size() - 3), s.back(), out);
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
            return;
        }
        Plain(b, out);
        return;
    }
    // ESC inside a key sequence or a CSI reply: the one cut short goes, and a new one begins.
    if (b == 0x1B && sequence_.size() >= 2 && sequence_[1] != ']') {
        Begin(nowMs);
        return;
    }
    sequence_ += static_cast<char>(b);
    const size_t n = sequence_.size();
    if (n == 2) {
        if (b == '[' || b == 'O' || b == ']') return;
        if (b == 0x1B) {  // ESC ESC: the first is a key, the second may begin a sequence
            out.push_back(PcKey::Char(0x1B));
            Begin(nowMs);
            return;
        }
        Flush(out);  // ESC followed by a plain key: both are keys
        return;
    }
    if (sequence_[1] == ']') {
        FeedOsc(b, nowMs, out);
        return;
    }
    if (sequence_[1] == 'O') {
        Finish(out);
        return;
    }
    if (n == 3 && b == '[') return;  // Linux console function keys
    if (n == 4 && sequence_[2] == '[') {
        Finish(out);
        return;
    }
    if (InReply()) {  // CSI ? ...: only its final byte matters
        if (b >= 0x40 && b <= 0x7E) {
            if (b == 'c') replies_.push_back(TerminalReply::DeviceAttributes);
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

// ESC ] 11 ; colour, ended by BEL or ESC \. Anything else after ESC ] was typed (Alt+]).
void KeyDecoder::FeedOsc(uint8_t b, long nowMs, std::vector<PcKey>& out) {
    const size_t n = sequence_.size();
    if (n <= BackgroundReplyStart) {
        if (sequence_.back() == BackgroundReply[n - 1]) return;
        const bool escape = b == 0x1B;
        if (escape) sequence_.pop_back();
        Flush(out);
        if (escape) Begin(nowMs);
        return;
    }
    const bool stringEnd = b == 0x07 || (b == '\\' && sequence_[n - 2] == '\x1B');
    if (stringEnd) {
        const size_t end = n - (b == 0x07 ? 1 : 2);
        const std::string colour = sequence_.substr(BackgroundReplyStart, end - BackgroundReplyStart);
        if (!dropping_ && colour.compare(0, 4, "rgb:") == 0) replies_.push_back(TerminalReply::Background);
        sequence_.clear();
        dropping_ = false;
        return;
    }
    if (sequence_[n - 2] == '\x1B') {  // ESC and no backslash: a new sequence, the reply was broken
        sequence_.clear();
        dropping_ = false;
        Begin(nowMs);
        Feed(b, nowMs, out);
        return;
    }
    if (b != 0x1B && n > 64) {  // no colour is this long
        sequence_.resize(BackgroundReplyStart);
        dropping_ = true;
    }
}

}  // namespace hueza
