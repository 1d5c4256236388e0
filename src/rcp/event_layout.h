// Event layouts as the walks over events see them. The fluctuation walk, the
// note changes and the comparison of two songs are written once against such
// a record: its event size, the offsets and widths of code, step, gate and
// velocity, how step and gate are loaded and stored, and the largest step and
// gate a change may leave.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rcp/g36_layout.h"
#include "rcp/layout.h"

namespace swaygen {

// RCP/R36: 4-byte events of one byte each for code, step, gate, velocity.
struct RcpEventLayout {
    static constexpr std::size_t SIZE = EVENT_SIZE;
    static constexpr std::size_t CODE = EVENT_CODE;
    static constexpr std::size_t STEP = EVENT_STEP;
    static constexpr std::size_t GATE = EVENT_GATE;
    static constexpr std::size_t VELOCITY = EVENT_VELOCITY;
    static constexpr std::size_t STEP_WIDTH = 1;
    static constexpr std::size_t GATE_WIDTH = 1;
    // A changed step stays within 1..MAX_STEP; a moved gate within 1..MAX_GATE.
    static constexpr std::int32_t MAX_STEP = 254;
    static constexpr std::int32_t MAX_GATE = 255;

    static std::uint32_t load_step(const std::uint8_t* event) { return event[STEP]; }
    static std::uint32_t load_gate(const std::uint8_t* event) { return event[GATE]; }
    static void store_step(std::uint8_t* event, std::uint32_t step) { event[STEP] = static_cast<std::uint8_t>(step); }
    static void store_gate(std::uint8_t* event, std::uint32_t gate) { event[GATE] = static_cast<std::uint8_t>(gate); }
    // Where a SAME_MEASURE event points, counted in bytes from the start of
    // the track header: (gate with its two low bits cleared) + 256 x velocity.
    static std::int64_t stored_measure_offset(const std::uint8_t* event) {
        return static_cast<std::int64_t>((event[GATE] & 0xFCu) + 256u * event[VELOCITY]);
    }
    static constexpr std::size_t TRACK_HEADER = TRACK_HEADER_SIZE;
};

// G36/G18: 6-byte events of code, velocity, and a 16-bit little-endian step
// and gate.
struct G36EventLayout {
    static constexpr std::size_t SIZE = G36_EVENT_SIZE;
    static constexpr std::size_t CODE = G36_EVENT_CODE;
    static constexpr std::size_t STEP = G36_EVENT_STEP;
    static constexpr std::size_t GATE = G36_EVENT_GATE;
    static constexpr std::size_t VELOCITY = G36_EVENT_VELOCITY;
    static constexpr std::size_t STEP_WIDTH = 2;
    static constexpr std::size_t GATE_WIDTH = 2;
    static constexpr std::int32_t MAX_STEP = 65534;
    static constexpr std::int32_t MAX_GATE = 65535;

    static std::uint32_t load_step(const std::uint8_t* event) { return load_u16_le(event + STEP); }
    static std::uint32_t load_gate(const std::uint8_t* event) { return load_u16_le(event + GATE); }
    static void store_step(std::uint8_t* event, std::uint32_t step) {
        store_u16_le(event + STEP, static_cast<std::uint16_t>(step));
    }
    static void store_gate(std::uint8_t* event, std::uint32_t gate) {
        store_u16_le(event + GATE, static_cast<std::uint16_t>(gate));
    }
    // Where a SAME_MEASURE event points, counted in bytes from the start of
    // the track header: 0x2E + (gate - 0x30) x 6.
    static std::int64_t stored_measure_offset(const std::uint8_t* event) {
        return 0x2E + (static_cast<std::int64_t>(load_gate(event)) - 0x30) * static_cast<std::int64_t>(SIZE);
    }
    static constexpr std::size_t TRACK_HEADER = G36_TRACK_HEADER_SIZE;
};

}  // namespace swaygen
