/*
 * Routes a program's interrupts, port writes and memory writes to the keyboard, text and graphics
 * objects, and keeps a log of them while recording is on. Interrupt numbers and segments choose
 * the receiver; an interrupt not handled here is still logged.
 */
#include "platform/pc98/Machine.h"

#include "console/ScreenPlaces.h"

namespace hueza {

void Machine::Record(Traffic t) {
    if (recordTraffic_) traffic_.push_back(std::move(t));
}

void Machine::Interrupt(uint8_t number, Registers& regs) {
    // The registers are copied before the call is served, so the log shows them as the caller
    // passed them.
    Traffic t{Traffic::Kind::Interrupt, number, 0, 0, 0, regs, {}};
    auto captureData = [&](size_t size) {
        if (recordTraffic_ && regs.data != nullptr) {
            const auto* d = static_cast<const uint8_t*>(regs.data);
            t.data.assign(d, d + size);
        }
    };
    const size_t fieldSize = number == 0xDC ? KeyFieldSize(regs.ax) : 0u;
    // Data being written is captured before the service runs; data being read is captured after
    // it, once the buffer has been filled.
    if (number == 0xDC && regs.Cl() == static_cast<uint8_t>(KeyTransfer::Write)) captureData(fieldSize);
    switch (number) {
        case 0x18: graphics_.Bios(regs); break;
        case 0x21:
            // In DOS function 06h, DL = FFh asks for input, so it is not printed.
            if (regs.Ah() == 0x06 && regs.Dl() != 0xFF) text_.Out(regs.Dl());
            break;
        case 0xDC: keyboard_.DefinitionService(regs); break;
        default: break;
    }
    if (number == 0xDC && regs.Cl() == static_cast<uint8_t>(KeyTransfer::Read)) captureData(fieldSize);
    Record(std::move(t));
}

void Machine::OutPort(uint16_t port, uint8_t value) {
    Record(Traffic{Traffic::Kind::Port, port, value, 0, 0, {}, {}});
    graphics_.OutPort(port, value);
}

void Machine::Store(uint16_t segment, uint16_t offset, uint8_t value) {
    if (segment == AttributeSegment) {
        text_.WriteAttributeByte(offset, value);
        return;
    }
    graphics_.WritePlane(segment, offset, value);
}

void Machine::WriteSegmentByte(uint16_t segment, uint16_t offset, uint8_t value) {
    Record(Traffic{Traffic::Kind::SegmentByte, segment, offset, value, 1, {}, {}});
    Store(segment, offset, value);
}

void Machine::FillSegmentWords(uint16_t segment, uint16_t count, uint16_t value) {
    // A plane in one pass; anything else a byte at a time, as a byte write would store it.
    if (!graphics_.FillPlane(segment, count, value)) {
        for (uint16_t i = 0; i < count; ++i) {
            // The low byte goes first: 1234h puts 34h at the even offset and 12h at the odd one.
            // Store is used because WriteSegmentByte would log each byte beside the single entry
            // below.
            Store(segment, static_cast<uint16_t>(2 * i), static_cast<uint8_t>(value & 0xFF));
            Store(segment, static_cast<uint16_t>(2 * i + 1), static_cast<uint8_t>(value >> 8));
        }
    }
    Record(Traffic{Traffic::Kind::SegmentWords, segment, 0, value, count, {}, {}});
}

}  // namespace hueza
