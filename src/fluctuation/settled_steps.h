// The step pass where a track repeats parts of itself or holds notes that
// sound into later events: the drift is settled at the events where a player
// jumps (loop marks, stored measures and where they start and end), so that
// each repeated part has no net change, and a changed step moves the gate of
// every note sounding across the boundary it moves, not only its own.
//
// Such a track goes note by note. A track with neither gets the same bytes
// from the runs of pass_events.h, which move only each note's own gate.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fluctuation/event_walk.h"
#include "fluctuation/step_pass.h"
#include "rcp/layout.h"

namespace swaygen {

// The events of a track where the drift is settled, found before the pass:
// every loop mark and SAME_MEASURE, every event a SAME_MEASURE plays from
// (where a player follows it: inside the track's events, on an event
// boundary, not the SAME_MEASURE itself), and the first measure mark at or
// after each such event, where the stored measure ends.
struct SyncEvents {
    std::vector<std::uint8_t> at;  // per event up to the walk's end: 1 where the drift is settled
    std::size_t walked = 0;        // the index of TRACK_END, or the event count without one
    std::size_t last = 0;          // past the last sync event: changes from here on are never taken back
    std::uint32_t longest_gate = 0;
};

// Whether a note sounds past its own step as read, or the code is a mark the
// drift is settled at: a track with none of either takes the runs.
inline bool jumps_or_overlaps(std::uint8_t code, std::uint32_t step, std::uint32_t gate) {
    return code == SAME_MEASURE || code == LOOP_END || code == LOOP_START || (code < NOTE_LIMIT && gate > step);
}

// Whether the track up to its TRACK_END needs the settling form. The events
// are tested in groups without an early exit, which the compiler can work in
// vectors; a group with a TRACK_END is tested one by one up to it.
template <typename Layout>
bool needs_settling(const std::uint8_t* events, std::size_t count) {
    constexpr std::size_t GROUP = 32;
    std::size_t i = 0;
    for (; i + GROUP <= count; i += GROUP) {
        bool any = false;
        bool ends = false;
        for (std::size_t k = 0; k < GROUP; ++k) {
            const std::uint8_t* e = events + (i + k) * Layout::SIZE;
            const std::uint8_t code = e[Layout::CODE];
            any |= jumps_or_overlaps(code, Layout::load_step(e), Layout::load_gate(e));
            ends |= code == TRACK_END;
        }
        if (ends || any) {
            break;
        }
    }
    for (; i < count; ++i) {
        const std::uint8_t* e = events + i * Layout::SIZE;
        const std::uint8_t code = e[Layout::CODE];
        if (code == TRACK_END) {
            return false;
        }
        if (jumps_or_overlaps(code, Layout::load_step(e), Layout::load_gate(e))) {
            return true;
        }
    }
    return false;
}

// The event a SAME_MEASURE at index fc plays from, where a player follows it.
template <typename Layout>
bool stored_measure_target(const std::uint8_t* events, std::size_t count, std::size_t fc, std::size_t& target) {
    const std::int64_t from_events =
        Layout::stored_measure_offset(events + fc * Layout::SIZE) - static_cast<std::int64_t>(Layout::TRACK_HEADER);
    constexpr auto size = static_cast<std::int64_t>(Layout::SIZE);
    if (from_events < 0 || from_events % size != 0) {
        return false;
    }
    target = static_cast<std::size_t>(from_events / size);
    return target < count && target != fc;
}

template <typename Layout>
void find_sync_events(const std::uint8_t* events, std::size_t count, SyncEvents& sync) {
    sync.walked = count;
    for (std::size_t i = 0; i < count; ++i) {
        if (events[i * Layout::SIZE + Layout::CODE] == TRACK_END) {
            sync.walked = i;
            break;
        }
    }
    sync.at.assign(sync.walked, 0);
    // 2 marks an event a stored measure starts at, until its end is found.
    constexpr std::uint8_t STARTS = 2;
    for (std::size_t i = 0; i < sync.walked; ++i) {
        const std::uint8_t* e = events + i * Layout::SIZE;
        const std::uint8_t code = e[Layout::CODE];
        if (code < NOTE_LIMIT) {
            sync.longest_gate = std::max(sync.longest_gate, Layout::load_gate(e));
        }
        std::size_t target = 0;
        if (code == SAME_MEASURE && stored_measure_target<Layout>(events, count, i, target) && target < sync.walked) {
            sync.at[target] |= STARTS;
        }
    }
    bool open = false;
    for (std::size_t i = 0; i < sync.walked; ++i) {
        const std::uint8_t code = events[i * Layout::SIZE + Layout::CODE];
        open = open || (sync.at[i] & STARTS) != 0;
        const bool mark = is_measure_mark(code);
        const bool ends = open && mark;
        open = open && !mark;
        sync.at[i] = (sync.at[i] != 0 || ends || code == SAME_MEASURE || code == LOOP_END || code == LOOP_START) ? 1 : 0;
        sync.last = sync.at[i] != 0 ? i + 1 : sync.last;
    }
}

// The step pass over a track that settles: note() is called for every note
// the walk chooses, in order; it passes the events before it, settling at the
// sync events among them, and changes the note. finish() passes the rest.
template <typename Layout>
class SettlingSteps {
public:
    SettlingSteps(std::uint8_t* events, const SyncEvents& sync) : events_(events), sync_(&sync), longest_gate_(sync.longest_gate) {}

    void note(std::uint8_t* event, DrawCursor& cursor, bool touched) {
        const auto index = static_cast<std::size_t>(event - events_) / Layout::SIZE;
        pass_to(index);
        if (sync_->at[index] != 0) {
            settle();
        }
        const std::uint32_t step = Layout::load_step(event);
        if (touched) {
            const NoteTiming timing = change_timing<Layout>(step, Layout::load_gate(event), drift_, note_amount(cursor));
            const long d = static_cast<long>(timing.step) - static_cast<long>(step);
            if (d != 0) {
                const std::int64_t time = read_time_ + drift_;
                // Only a change before a sync event may be taken back.
                const bool kept = index < sync_->last;
                if (kept) {
                    changes_.push_back(Change{index, time, step, drift_, moved_.size()});
                }
                move(index, time, step, d, kept);
                drift_ += d;
            }
        }
        read_time_ += step;
        next_ = index + 1;
    }

    // The events after the last chosen note, up to the walk's end.
    void finish() {
        pass_to(sync_->walked);
    }

private:
    struct Change {
        std::size_t note;
        std::int64_t time;   // the note's time when it was changed
        std::uint32_t step;  // its step before
        long drift;          // the drift before
        std::size_t first_moved;  // its gates' old values from here in moved_
    };
    struct MovedGate {
        std::size_t note;
        std::uint32_t gate;
    };

    std::uint8_t* at(std::size_t index) const { return events_ + index * Layout::SIZE; }

    static std::uint32_t time_step(const std::uint8_t* event) {
        return event[Layout::CODE] < TIMED_LIMIT ? Layout::load_step(event) : 0u;
    }

    // Passes the events from next_ up to before index, settling at their
    // sync events; read_time_ becomes index's time as read.
    void pass_to(std::size_t index) {
        for (; next_ < index; ++next_) {
            if (sync_->at[next_] != 0) {
                settle();
            }
            read_time_ += time_step(at(next_));
        }
    }

    // Changes note k (at the given time, step as it stands) by d: the step,
    // and the gate of every note up to k that sounds past the shorter of its
    // step before and after, moved by d within 1..MAX_GATE. Notes before k
    // are searched back only as far as the longest gate of the track reaches.
    void move(std::size_t k, std::int64_t time, std::uint32_t step, long d, bool kept) {
        const std::int64_t boundary = time + step + std::min(d, 0L);
        std::int64_t t = time;
        for (std::size_t j = k;;) {
            if (t + longest_gate_ <= boundary) {
                break;
            }
            std::uint8_t* e = at(j);
            if (e[Layout::CODE] < NOTE_LIMIT) {
                const std::uint32_t gate = Layout::load_gate(e);
                if (gate > 0 && t + gate > boundary) {
                    if (kept) {
                        moved_.push_back(MovedGate{j, gate});
                    }
                    const auto moved = static_cast<std::uint32_t>(std::clamp(static_cast<long>(gate) + d, 1L, static_cast<long>(Layout::MAX_GATE)));
                    Layout::store_gate(e, moved);
                    longest_gate_ = std::max(longest_gate_, moved);
                }
            }
            if (j == 0) {
                break;
            }
            --j;
            t -= time_step(at(j));
        }
        Layout::store_step(at(k), static_cast<std::uint32_t>(static_cast<long>(step) + d));
    }

    // Takes the changes since the last sync event back, the last first, until
    // the drift before one is 0 or its note can take the drift's opposite.
    void settle() {
        while (drift_ != 0 && !changes_.empty()) {
            const Change change = changes_.back();
            changes_.pop_back();
            for (std::size_t m = moved_.size(); m > change.first_moved; --m) {
                Layout::store_gate(at(moved_[m - 1].note), moved_[m - 1].gate);
            }
            moved_.resize(change.first_moved);
            Layout::store_step(at(change.note), change.step);
            drift_ = change.drift;
            const long settled = static_cast<long>(change.step) - drift_;
            if (drift_ != 0 && settled >= 1 && settled <= Layout::MAX_STEP) {
                move(change.note, change.time, change.step, -drift_, false);
                drift_ = 0;
            }
        }
        changes_.clear();
        moved_.clear();
    }

    std::uint8_t* events_;
    const SyncEvents* sync_;
    std::uint32_t longest_gate_;
    long drift_ = 0;
    std::size_t next_ = 0;        // the first event not yet passed
    std::int64_t read_time_ = 0;  // next_'s time as read: the sum of the steps before it
    std::vector<Change> changes_;  // since the last sync event
    std::vector<MovedGate> moved_;
};

// The walk's change for SettlingSteps, which it copies as it goes.
template <typename Layout>
struct SettlingChange {
    SettlingSteps<Layout>* steps;
    void operator()(std::uint8_t* event, DrawCursor& cursor, bool touched) const { steps->note(event, cursor, touched); }
};

}  // namespace swaygen
