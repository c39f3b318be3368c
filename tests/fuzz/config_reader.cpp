// A QK.CFG of any bytes read into a target's image: it is taken whole or not at all, a taken one
// holds only values in range, and what it makes exports to a file that reads back to the same image.
#include "Input.h"
#include "export/ConfigReader.h"
#include "export/Export.h"

using namespace hueza;
using hueza::fuzz::Fail;

namespace {

struct Quiet final : ConfigReport {
    void Problem(uint16_t, const ConfigWords& words) override {
        if (words.english.empty()) Fail("a problem without words");
        ++problems;
    }
    void Note(uint16_t, const ConfigWords&) override {}
    int problems = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    SettingsImage target{};
    for (size_t i = 0; i < target.size(); ++i) target[i] = static_cast<uint8_t>(i * 37 + 11);
    ItemValues values{};
    UnpackImage(target, values);
    SettingsImage image = target;
    ItemValues read = values;
    Quiet report;
    const bool taken = ReadConfig(content, image, read, report);
    if (!taken) {
        if (report.problems == 0) Fail("refused without a problem");
        if (image != target || read != values) Fail("changed though refused");
        return 0;
    }
    if (report.problems != 0) Fail("taken with a problem");
    for (uint8_t i = 0; i < ItemCount; ++i)
        if (read[i] < Items[i].itemMin || read[i] > Items[i].itemMax) Fail("out of range", std::to_string(i));
    ConfigText out;
    BuildConfig(image, out);
    SettingsImage again = target;
    ItemValues againValues = values;
    Quiet second;
    if (!ReadConfig(out.View(), again, againValues, second)) Fail("its own export refused");
    if (again != image) Fail("its own export reads back otherwise");
    return 0;
}
