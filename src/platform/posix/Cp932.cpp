// Code page 932 through the C library's iconv (pc98/PerPlatform.h).
#include "platform/pc98/PerPlatform.h"

#include <iconv.h>

#include <mutex>
#include <string_view>

namespace hueza {

namespace {

std::string Convert(const char* to, const char* from, std::string_view in) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    iconv_t cd = iconv_open(to, from);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports failure as (iconv_t)-1
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || srcLeft != 0) return {};
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

// Code points go through iconv as UTF-32LE: four bytes each, the first character first.
char32_t Cp932Decode(uint8_t lead, uint8_t trail) {
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const std::string u = Convert("UTF-32LE", "CP932", std::string_view(in, 2));
    if (u.size() < 4) return 0;
    const auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(u[i])); };
    return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

std::string Cp932Encode(char32_t c) {
    const char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                        static_cast<char>((c >> 16) & 0xFF), static_cast<char>((c >> 24) & 0xFF)};
    return Convert("CP932", "UTF-32LE", std::string_view(in, 4));
}

}  // namespace hueza
