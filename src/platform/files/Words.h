// A line said below the front door (by the disk images, the files) kept as its English format and
// arguments, so that where it is shown it can be worded in the user's language, and in English
// byte for byte otherwise. An argument is plain text (a name, a number) or such a line itself.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hueza {

struct Words {
    std::string format;       // English, %s for each argument; the text itself when plain
    std::vector<Words> args;  // in the order of the %s places
    bool plain = false;       // a name or a number: never translated
};

inline Words Plain(std::string_view text) { return {std::string(text), {}, true}; }
inline Words Arg(Words words) { return words; }
inline Words Arg(std::string_view text) { return Plain(text); }

// Marks an English format for the catalogue (tools/catalogue knows it) with its arguments.
template <typename... Args>
Words Told(const char* english, const Args&... args) {
    return {english, {Arg(args)...}, false};
}

// Each %s of format takes the next argument, %N$s the N-th, %% is a percent sign.
// Both Fills; header-only, as the disk layer links nothing of files/.
template <typename Args>
std::string FillFrom(std::string_view format, const Args& args) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out.push_back(format[i]);
            continue;
        }
        size_t at = i + 1, number = 0;
        while (at < format.size() && format[at] >= '0' && format[at] <= '9')
            number = number * 10 + size_t(format[at++] - '0');
        const bool positional = number > 0 && at + 1 < format.size() && format[at] == '$' && format[at + 1] == 's';
        if (format[i + 1] == '%') {
            out.push_back('%');
            i += 1;
        } else if (format[i + 1] == 's' || positional) {
            const size_t which = positional ? number - 1 : next++;
            if (which < args.size()) out.append(*std::next(args.begin(), static_cast<std::ptrdiff_t>(which)));
            i = positional ? at + 1 : i + 1;
        } else {
            out.push_back('%');
        }
    }
    return out;
}

inline std::string Fill(std::string_view format, std::initializer_list<std::string_view> args) {
    return FillFrom(format, args);
}

inline std::string Fill(std::string_view format, const std::vector<std::string>& args) {
    return FillFrom(format, args);
}

inline std::string Fill(std::string_view format, std::span<const std::string_view> args) {
    return FillFrom(format, args);
}

// The line with each format passed through translate first (the English where it is none), and
// each plain argument through plain (as it is where it is none).
using Translation = const char* (*)(const char*);
using PlainSpelling = std::string (*)(const std::string&);
inline std::string Worded(const Words& words, Translation translate = nullptr, PlainSpelling plain = nullptr) {
    if (words.plain) return plain != nullptr ? plain(words.format) : words.format;
    std::vector<std::string> args;
    args.reserve(words.args.size());
    for (const Words& a : words.args) args.push_back(Worded(a, translate, plain));
    return Fill(translate != nullptr ? translate(words.format.c_str()) : words.format.c_str(), args);
}

}  // namespace hueza
