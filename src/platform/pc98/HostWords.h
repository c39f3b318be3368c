// The host's own lines in the user's language: the English as written here, or its translation
// from the catalogue (po/) where the locale asks for one that the terminal can show. The PC-98
// screen's texts are the program's and never pass through here.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "console/Words.h"
#include "platform/files/Words.h"

namespace hueza {

// N_ marks an English line kept in a table or a constant for the catalogue; Tr translates it where
// it is used.

// The line in the chosen language; the English itself until ChooseLanguage took a catalogue.
[[gnu::format_arg(1)]] const char* Tr(const char* english);

// A line with its arguments, each in the translated form's %s places (Fill, in Words.h).
template <typename... Args>
std::string Tr(const char* english, const Args&... args) {
    return Fill(Tr(english), {std::string_view(args)...});
}

// A line from below the front door, each of its formats translated, each name spelt by plain.
std::string Tr(const Words& words, PlainSpelling plain = nullptr);

// The language is to be the one gettext chooses (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), from the
// catalogue under localeDirectory, and only where the locale's characters are UTF-8: any other
// terminal keeps the English. The locale is taken at the first line said, so that a run that
// says none (the editor, as a rule) never loads it. Without this call every line is English.
void ChooseLanguage(const std::string& localeDirectory);

// The system's reason for errno e, in the same language as the lines around it.
const char* SystemError(int e);

}  // namespace hueza
