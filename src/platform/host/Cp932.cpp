/*
 * Converts single characters between CP932 and Unicode through iconv, with UTF-8 as the form in
 * between. Both directions share one helper, which gives an empty string on failure; decoding
 * turns that into 0, while encoding hands it on.
 */
#include "platform/host/Cp932.h"

#include <iconv.h>

#include <mutex>
#include <string_view>

#include "console/Encoding.h"
#include "platform/host/Glyphs.h"

namespace hueza {

namespace {

std::string Convert(const char* to, const char* from, std::string_view in) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // Four bytes of room for each input byte and 8 spare: a two-byte character gets 16.
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // Input left over counts as failure too, so no partial result gets out.
    if (rc == static_cast<size_t>(-1) || srcLeft != 0) return {};
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

char32_t Cp932Decode(uint8_t lead, uint8_t trail) {
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const std::string u = Convert("UTF-8", "CP932", std::string_view(in, 2));
    return u.empty() ? 0 : DecodeUtf8(u);
}

std::string Cp932Encode(char32_t c) { return Convert("CP932", "UTF-8", Utf8(c)); }

}  // namespace hueza
