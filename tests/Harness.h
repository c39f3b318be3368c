// Runs the whole program on a headless machine in a temporary directory with a scripted
// key sequence, so a test can look at the screen, the hardware, the files and the exit status.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FaultyFiles.h"
#include "platform/pc98/HostConsole.h"
#include "platform/pc98/Machine.h"

namespace hueza::test {

// Thrown when the program asks for a key after the script has run out.
struct ScriptEnded {};

namespace key {
inline const PcKey Up = PcKey::Edit(EditingKey::Up);
inline const PcKey Down = PcKey::Edit(EditingKey::Down);
inline const PcKey Left = PcKey::Edit(EditingKey::Left);
inline const PcKey Right = PcKey::Edit(EditingKey::Right);
inline const PcKey Help = PcKey::Edit(EditingKey::Help);
inline const PcKey Home = PcKey::Edit(EditingKey::HomeClear);
inline const PcKey Esc = PcKey::Char(27);
inline const PcKey Enter = PcKey::Char(13);
inline const PcKey Space = PcKey::Char(32);
inline const PcKey Stop = PcKey::StopKey();
inline PcKey Ctrl(char letter) { return PcKey::Char(static_cast<uint8_t>(letter & 0x1F)); }
inline PcKey F(int n) { return PcKey::Func(static_cast<uint8_t>(n - 1)); }
}  // namespace key

// A key sequence from keys and strings of typed bytes.
class Keys {
public:
    Keys() = default;
    Keys(std::initializer_list<std::variant<PcKey, std::string_view>> parts);
    Keys& operator+=(const Keys& more);
    std::vector<PcKey> list;
};

// Gives the machine one scripted key each time the program waits for one.
class ScriptKeys final : public KeySource {
public:
    explicit ScriptKeys(std::vector<PcKey> keys) : keys_(std::move(keys)) {}
    void WaitForKeys(Machine& machine) override;
    size_t Left() const { return keys_.size() - next_; }
    std::function<void()> beforeEachKey;  // for the recording: the screen as each key meets it

private:
    std::vector<PcKey> keys_;
    size_t next_ = 0;
};

struct Scenario {
    std::vector<std::string> args;
    Keys keys;
    std::map<std::string, std::string> env;
    DosFaults faults;
};

struct RunResult {
    bool ended = false;  // false: the program was still waiting for a key when the script ran out
    int exitCode = -1;
    std::string lines;  // the plain line stream before the first clear, as Shift-JIS
    size_t keysLeft = 0;
};

class Harness {
public:
    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    std::string Path(std::string_view name) const;
    void WriteFile(std::string_view name, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> ReadFile(std::string_view name) const;
    // The target's modification time, in nanoseconds.
    long long ModifiedNs(std::string_view name) const;
    void SetModifiedNs(std::string_view name, long long ns) const;

    RunResult Run(const Scenario& scenario);

    std::string dir;
    Machine machine;
    HostDos* lastDos = nullptr;

private:
    std::unique_ptr<FaultyFiles> files_;
    std::unique_ptr<HostDos> dos_;
};

// A temporary directory holding the demo target as QK98.COM: the set-up most script-mode and
// end-to-end tests start from.
class DemoHarness : public Harness {
public:
    DemoHarness();
};

// The console layer on a fresh machine, for tests that call it (or one drawing operation) directly.
struct ConsoleBench {
    explicit ConsoleBench(std::vector<PcKey> keys = {}, std::map<std::string, std::string> env = {})
        : dos(h.dir),
          script(std::move(keys)),
          con(machine, dos, script, {}, [env = std::move(env)](const std::string& n) -> std::optional<std::string> {
              auto it = env.find(n);
              if (it == env.end()) return std::nullopt;
              return it->second;
          }) {}
    Harness h;
    Machine machine;
    HostDos dos;
    ScriptKeys script;
    HostConsole con;
};

// Interrupts and ports the program raised, in order.
std::vector<Traffic> TrafficOf(const Machine& machine, Traffic::Kind kind);
// The line stream (Shift-JIS) split at CR LF.
std::vector<std::string> Lines(const std::string& stream);

}  // namespace hueza::test
