#include "platform/pc98/HostWords.h"

#include <cstring>

#ifndef __EMSCRIPTEN__
#include <langinfo.h>
#include <libintl.h>

#include <cerrno>
#include <clocale>
#endif

namespace hueza {

#ifndef __EMSCRIPTEN__
namespace {

constexpr const char* Domain = "hueza";
// Set at the start of main, before any line is made; the locale is taken at the first line.
std::string localeDirectory;
bool chosen = true;  // nothing to choose until ChooseLanguage names the catalogue
bool translating = false;

void TakeLocale() {
    chosen = true;
    const int kept = errno;  // a caller's errno is the reason it is about to give
    // Only the characters and the messages: numbers, dates and sorting stay as the C locale has them.
    const bool ctype = std::setlocale(LC_CTYPE, "") != nullptr;
    const bool messages = std::setlocale(LC_MESSAGES, "") != nullptr;
    translating = ctype && messages && std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0 &&
                  ::bindtextdomain(Domain, localeDirectory.c_str()) != nullptr &&
                  ::bind_textdomain_codeset(Domain, "UTF-8") != nullptr &&
                  *::dgettext(Domain, "") != '\0';  // the header: a catalogue of ours for that language
    if (!translating) {  // English whole: not even the system's reasons (strerror) in another language
        std::setlocale(LC_CTYPE, "C");
        std::setlocale(LC_MESSAGES, "C");
    }
    errno = kept;
}

}  // namespace

const char* Tr(const char* english) {
    if (!chosen) TakeLocale();
    return translating ? ::dgettext(Domain, english) : english;
}

const char* SystemError(int e) {
    if (!chosen) TakeLocale();
    return std::strerror(e);
}

void ChooseLanguage(const std::string& directory) {
    localeDirectory = directory;
    chosen = false;
}
#else
// The page says the terminal's lines in its own language, from the same catalogue (page.js).
const char* Tr(const char* english) { return english; }
const char* SystemError(int e) { return std::strerror(e); }
void ChooseLanguage(const std::string&) {}
#endif

std::string Tr(const Words& words, PlainSpelling plain) {
    const Translation translate = Tr;
    return Worded(words, translate, plain);
}

}  // namespace hueza
