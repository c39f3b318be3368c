// The emulated PC-98: the text screen, the keyboard and the graphics, and the traffic a program
// sends them through software interrupts, ports and memory segments.
#pragma once

#include <cstdint>
#include <vector>

#include "console/Console.h"
#include "platform/pc98/Graphics.h"
#include "platform/pc98/Keyboard.h"
#include "platform/pc98/TextScreen.h"

namespace hueza {

// A record of what the program sent to the hardware, for tests.
struct Traffic {
    enum class Kind : uint8_t { Port, Interrupt, SegmentByte, SegmentWords } kind;
    uint16_t a = 0;             // port, interrupt number or segment
    uint16_t b = 0;             // value, or offset
    uint16_t value = 0;         // segment writes: the value
    uint32_t count = 0;         // SegmentWords: consecutive words of the same value
    Registers regs{};           // Interrupt: registers on entry
    std::vector<uint8_t> data;  // Interrupt: the DS:DX buffer on entry (INT DCh writes) or exit (reads)
};

class Machine {
public:
    TextScreen& Text() { return text_; }
    const TextScreen& Text() const { return text_; }
    Keyboard& Keys() { return keyboard_; }
    const Keyboard& Keys() const { return keyboard_; }
    const Graphics& Display() const { return graphics_; }

    // What the program sends: INT 18h (graphics), 21h AH=06h (console output), DCh (key definitions).
    void Interrupt(uint8_t number, Registers& regs);
    void OutPort(uint16_t port, uint8_t value);
    void WriteSegmentByte(uint16_t segment, uint16_t offset, uint8_t value);
    void FillSegmentWords(uint16_t segment, uint16_t count, uint16_t value);

    void RecordTraffic(bool on) { recordTraffic_ = on; }
    const std::vector<Traffic>& TrafficSent() const { return traffic_; }

private:
    void Store(uint16_t segment, uint16_t offset, uint8_t value);
    void Record(Traffic t);

    TextScreen text_;
    Keyboard keyboard_;
    Graphics graphics_;
    bool recordTraffic_ = false;
    std::vector<Traffic> traffic_;
};

}  // namespace hueza
