/*
 * Runs the whole program inside the test process, on a fresh emulated machine and a temporary
 * directory that lasts as long as the harness. Run stacks the host's files, the scenario's faults,
 * the DOS and the console, then feeds the scripted keys one at each wait. The run is left by
 * exception: ProgramEnd carries the program's exit code, ScriptEnded means it still wanted a key
 * when the script was used up. Machine and directory remain afterwards, so a test can inspect
 * traffic and files.
 */
#include "Harness.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "Fixture.h"
#include "Recording.h"
#include "flow/Program.h"

namespace hueza::test {

// The hook runs before the check for the script's end, so the wait that finds no key left is
// reported too. The throw is the way out of a program that would otherwise wait forever.
void ScriptKeys::WaitForKeys(Machine& machine) {
    if (beforeEachKey) beforeEachKey();
    if (next_ >= keys_.size()) throw ScriptEnded{};
    machine.Keys().Press(keys_[next_++]);
}

Keys::Keys(std::initializer_list<std::variant<PcKey, std::string_view>> parts) {
    for (const auto& part : parts) {
        if (const PcKey* k = std::get_if<PcKey>(&part)) {
            list.push_back(*k);
        } else {
            // Text becomes one key per byte, so a double-byte character counts as two keys.
            for (char c : std::get<std::string_view>(part)) list.push_back(PcKey::Char(static_cast<uint8_t>(c)));
        }
    }
}

Keys& Keys::operator+=(const Keys& more) {
    list.insert(list.end(), more.list.begin(), more.list.end());
    return *this;
}

Harness::Harness() {
    // mkdtemp overwrites the X's in place, so the string must be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "hueza-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    dir = made;
}

Harness::~Harness() {
    std::error_code ignored;
    // A directory left without write permission could not be emptied, so the owner's rights come
    // back first.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir, ignored);
}

std::string Harness::Path(std::string_view name) const { return dir + "/" + std::string(name); }

void Harness::WriteFile(std::string_view name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Harness::ReadFile(std::string_view name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long long Harness::ModifiedNs(std::string_view name) const {
    struct stat st {};
    if (::stat(Path(name).c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// UTIME_OMIT leaves the access time as it is. 1500000000 ns splits into 1 s and 500000000 ns.
void Harness::SetModifiedNs(std::string_view name, long long ns) const {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(ns / 1000000000LL);
    times[1].tv_nsec = static_cast<long>(ns % 1000000000LL);
    ::utimensat(AT_FDCWD, Path(name).c_str(), times, 0);
}

RunResult Harness::Run(const Scenario& scenario) {
    machine = Machine{};
    machine.RecordTraffic(true);
    RunResult result;
    machine.Text().SetLineSink([&result](uint8_t b) { result.lines += static_cast<char>(b); });
    // The DOS was built on the old files_, so it goes first. New FaultyFiles also start their open
    // and close counts at zero.
    dos_.reset();
    files_ = std::make_unique<FaultyFiles>(HostFiles::Shared(), scenario.faults);
    dos_ = std::make_unique<HostDos>(dir, *files_);
    lastDos = dos_.get();
    ScriptKeys keys(scenario.keys.list);
    const std::map<std::string, std::string> env = scenario.env;
    HostConsole con(machine, *dos_, keys, scenario.args, [env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
    // With HUEZA_RECORD_DIR set, every console call of the run is written down (tools/record-runs).
    std::FILE* log = OpenRecording();
    std::optional<RecordingConsole> recording;
    if (log != nullptr) {
        recording.emplace(con, machine, log, dir);
        keys.beforeEachKey = [&recording] { recording->KeyWait(); };
    }
    try {
        if (recording) {
            RunHueza(*recording);
        } else {
            RunHueza(con);
        }
    } catch (const ProgramEnd& end) {
        result.ended = true;
        result.exitCode = end.code;
    } catch (const ScriptEnded&) {
        result.ended = false;
    }
    // Keys never pressed, plus those pressed but not yet taken by the program.
    result.keysLeft = keys.Left() + machine.Keys().Waiting();
    if (log != nullptr) {
        recording.reset();
        std::fprintf(log, "End ended=%d code=%d keysLeft=%zu lines=", result.ended, result.exitCode, result.keysLeft);
        // Without the cast a signed char 82h would print as FFFFFF82.
        for (char c : result.lines) std::fprintf(log, "%02X", static_cast<uint8_t>(c));
        std::fputc('\n', log);
        RecordMachine(log, machine);
        RecordFiles(log, dir);
        std::fputs("----\n", log);
        std::fclose(log);
    }
    // The sink refers to the local result, which the machine outlives.
    machine.Text().SetLineSink(nullptr);
    return result;
}

std::vector<Traffic> TrafficOf(const Machine& machine, Traffic::Kind kind) {
    std::vector<Traffic> out;
    for (const Traffic& t : machine.TrafficSent())
        if (t.kind == kind) out.push_back(t);
    return out;
}

// Splits at CR LF: "a\r\n\r\nb" gives "a", "" and "b". A closing CR LF adds no empty line, and an
// unfinished last line is kept.
std::vector<std::string> Lines(const std::string& stream) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = stream.find("\r\n", start);
        if (end == std::string::npos) {
            if (start < stream.size()) out.push_back(stream.substr(start));
            return out;
        }
        out.push_back(stream.substr(start, end - start));
        start = end + 2;
    }
}

DemoHarness::DemoHarness() { TargetFixture::Demo().WriteTo(Path("QK98.COM")); }

}  // namespace hueza::test
