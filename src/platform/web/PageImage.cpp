#include "platform/web/PageImage.h"

#include <emscripten.h>

// The page's side (page.js, pageImage): offsets pass as doubles, whole below 2^53.
EM_JS(double, PageImageSize, (), { return Module.page.image.size(); });
EM_ASYNC_JS(int, PageImageRead, (double offset, uint8_t* out, int size),
            { return await Module.page.image.read(offset, out, size); });
EM_JS(int, PageImageWrite, (double offset, const uint8_t* bytes, int size),
      { return Module.page.image.write(offset, bytes, size); });
// Not an image: the page takes the file whole as a plain target (1), or refuses it (0).
EM_ASYNC_JS(int, PageNotImage, (const char* why, int named),
            { return await Module.page.image.notImage(UTF8ToString(why), named != 0); });
// The targets found, one IMAGE::PATH a line: the index of the one to open (the user's choice
// among several), or -1.
EM_ASYNC_JS(int, PageChooseTarget, (const char* found, const char* problems),
            { return await Module.page.image.choose(UTF8ToString(found), UTF8ToString(problems)); });
EM_JS(void, PageImageRefused, (const char* word, const char* detail),
      { Module.page.image.refused(UTF8ToString(word), UTF8ToString(detail)); });
// The local time in seconds, counted as if it were UTC, as the volume's stamps are.
EM_JS(double, PageLocalSeconds, (), {
    const d = new Date();
    return Math.floor(d.getTime() / 1000) - d.getTimezoneOffset() * 60;
});

namespace hueza {

PageStorage::PageStorage() : size_(static_cast<uint64_t>(PageImageSize())) {}

FileFailure PageStorage::Read(uint64_t offset, std::span<uint8_t> bytes) {
    if (offset > size_ || bytes.size() > size_ - offset) return FileFailure::Io;
    const bool read = PageImageRead(static_cast<double>(offset), bytes.data(), static_cast<int>(bytes.size())) != 0;
    return read ? FileFailure::None : FileFailure::Io;
}

FileFailure PageStorage::Write(uint64_t offset, std::span<const uint8_t> bytes) {
    if (offset > size_ || bytes.size() > size_ - offset) return FileFailure::Io;
    const bool written = PageImageWrite(static_cast<double>(offset), bytes.data(), static_cast<int>(bytes.size())) != 0;
    return written ? FileFailure::None : FileFailure::Io;
}

std::unique_ptr<disk::ImageBytes> PageImages::Open(const std::string&, std::string&) {
    return std::make_unique<PageStorage>();
}

disk::DosStamp PageImages::Now() {
    const double seconds = PageLocalSeconds();
    return disk::VolumeFiles::ToDosStamp({seconds > 0 ? static_cast<uint64_t>(seconds) : 0, 0});
}

int PageImages::Choose(const std::vector<disk::ImagePath>& found, const std::vector<std::string>& problems) {
    std::string listing, problemLines;
    for (const disk::ImagePath& p : found) listing += disk::JoinImagePath(p) + "\n";
    for (const std::string& p : problems) problemLines += p + "\n";
    return PageChooseTarget(listing.c_str(), problemLines.c_str());
}

bool PageTakesPlain(const std::string& why, bool named) { return PageNotImage(why.c_str(), named ? 1 : 0) != 0; }

void PageRefuses(const char* word, const std::string& detail) { PageImageRefused(word, detail.c_str()); }

}  // namespace hueza
