// The walk over one track of two songs at once, the original and its changed
// copy, written once for every event layout (rcp/event_layout.h). It follows
// the events as swaygen's fluctuation walk does: up to the first TRACK_END,
// measures counted from 1 and advanced at each measure boundary, time by the
// steps of events below TIMED_LIMIT as read, one event after the other
// (repeats are not unrolled). Each note's pair goes to an observer; every
// byte that swaygen may not change must be equal in both tracks, and the
// first that is not ends the walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "rcp/event_layout.h"
#include "rcp/layout.h"

namespace swaygen::view {

// One note of the original track and the same note of the changed one.
struct NotePair {
    std::size_t event = 0;    // index of the event in the track, from 0
    std::int64_t measure = 1;
    std::uint8_t key = 0;
    // Ticks from the track's start to the note, by the steps of each track.
    std::uint64_t original_time = 0;
    std::uint64_t changed_time = 0;
    std::uint32_t original_step = 0;
    std::uint32_t changed_step = 0;
    std::uint32_t original_gate = 0;
    std::uint32_t changed_gate = 0;
    std::uint8_t original_velocity = 0;
    std::uint8_t changed_velocity = 0;

    // The drift after the note: how far the changed track's later events
    // stand from their times as read.
    std::int64_t drift_after() const {
        return static_cast<std::int64_t>(changed_time + changed_step) -
               static_cast<std::int64_t>(original_time + original_step);
    }
};

// The first byte of a track's events that differs where swaygen changes
// nothing.
struct EventMismatch {
    std::size_t event = 0;  // from 0
    std::size_t byte = 0;   // offset from the first event byte
    std::uint8_t original = 0;
    std::uint8_t changed = 0;
};

// Which bytes of a note swaygen may change: its step, gate and velocity.
template <typename Layout>
constexpr std::array<bool, Layout::SIZE> changeable_note_bytes() {
    std::array<bool, Layout::SIZE> changeable{};
    changeable[Layout::VELOCITY] = true;
    for (std::size_t i = 0; i < Layout::STEP_WIDTH; ++i) {
        changeable[Layout::STEP + i] = true;
    }
    for (std::size_t i = 0; i < Layout::GATE_WIDTH; ++i) {
        changeable[Layout::GATE + i] = true;
    }
    return changeable;
}

template <typename Layout>
inline constexpr std::array<bool, Layout::SIZE> CHANGEABLE_NOTE_BYTES = changeable_note_bytes<Layout>();

// The first differing byte of [from, to), where a byte at offset k of an
// event may differ when skip[k] is set.
template <typename Layout>
std::optional<EventMismatch> first_difference(const std::uint8_t* original, const std::uint8_t* changed,
                                              std::size_t from, std::size_t to, const bool* skip = nullptr) {
    for (std::size_t i = from; i < to; ++i) {
        if (original[i] != changed[i] && (skip == nullptr || !skip[i % Layout::SIZE])) {
            return EventMismatch{i / Layout::SIZE, i, original[i], changed[i]};
        }
    }
    return std::nullopt;
}

// Whether the events a and b differ where swaygen changes nothing: in a
// note, outside its step, gate and velocity; in a command, anywhere. Only
// then are their bytes looked at one by one.
template <typename Layout>
bool fixed_bytes_differ(const std::uint8_t* a, const std::uint8_t* b, bool is_note) {
    if (!is_note) {
        return std::memcmp(a, b, Layout::SIZE) != 0;
    }
    for (std::size_t k = 0; k < Layout::SIZE; ++k) {
        if (!CHANGEABLE_NOTE_BYTES<Layout>[k] && a[k] != b[k]) {
            return true;
        }
    }
    return false;
}

// The times at a track's end, by the steps of each track.
struct TrackTimes {
    std::uint64_t original = 0;
    std::uint64_t changed = 0;
};

// The ticks of a track up to its first TRACK_END, by the steps as read.
template <typename Layout>
std::uint64_t track_length(const std::uint8_t* events, std::size_t byte_count) {
    std::uint64_t time = 0;
    for (std::size_t at = 0; at + Layout::SIZE <= byte_count; at += Layout::SIZE) {
        const std::uint8_t code = events[at + Layout::CODE];
        if (code == TRACK_END) {
            break;
        }
        time += code < TIMED_LIMIT ? Layout::load_step(events + at) : 0;
    }
    return time;
}

// Walks byte_count event bytes of both tracks. The observer is called with
// note(const NotePair&) for each note before the first TRACK_END, with
// measure(number, original time) where a measure after the first starts,
// and with end(TrackTimes) when the walk reaches the end without a mismatch.
template <typename Layout, typename Observer>
std::optional<EventMismatch> walk_pair(const std::uint8_t* original, const std::uint8_t* changed,
                                       std::size_t byte_count, Observer& observer) {
    const std::size_t events = byte_count / Layout::SIZE;
    NotePair note;
    TrackTimes times;
    std::size_t i = 0;
    for (; i < events; ++i) {
        const std::size_t at = i * Layout::SIZE;
        const std::uint8_t* a = original + at;
        const std::uint8_t code = a[Layout::CODE];
        if (code == TRACK_END) {
            break;
        }
        const bool is_note = code < NOTE_LIMIT;
        if (fixed_bytes_differ<Layout>(a, changed + at, is_note)) {
            return first_difference<Layout>(original, changed, at, at + Layout::SIZE,
                                            is_note ? CHANGEABLE_NOTE_BYTES<Layout>.data() : nullptr);
        }
        if (code == SAME_MEASURE || code == MEASURE_END) {
            ++note.measure;
            observer.measure(note.measure, times.original);
        }
        const std::uint32_t step = code < TIMED_LIMIT ? Layout::load_step(a) : 0;
        if (is_note) {
            const std::uint8_t* b = changed + at;
            note.event = i;
            note.key = code;
            note.original_time = times.original;
            note.changed_time = times.changed;
            note.original_step = step;
            note.changed_step = Layout::load_step(b);
            note.original_gate = Layout::load_gate(a);
            note.changed_gate = Layout::load_gate(b);
            note.original_velocity = a[Layout::VELOCITY];
            note.changed_velocity = b[Layout::VELOCITY];
            observer.note(note);
            times.changed += note.changed_step;
        } else {
            times.changed += step;
        }
        times.original += step;
    }
    // TRACK_END itself, the events after it and a last partial event: as read.
    if (auto mismatch = first_difference<Layout>(original, changed, i * Layout::SIZE, byte_count)) {
        return mismatch;
    }
    observer.end(times);
    return std::nullopt;
}

}  // namespace swaygen::view
