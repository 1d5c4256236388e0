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
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fluctuation/event_walk.h"
#include "fluctuation/note_runs.h"
#include "fluctuation/step_pass.h"
#include "rcp/layout.h"

namespace swaygen {

// The step run of pass_events.h, in the widest lanes the processor has.
template <typename Layout>
RunDone step_run(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts, long& drift);

// The events of a track where the drift is settled, found before the pass:
// every loop mark and SAME_MEASURE, every event a SAME_MEASURE plays from
// (where a player follows it: inside the track's events, on an event
// boundary, not the SAME_MEASURE itself), and the first measure mark at or
// after each such event, where the stored measure ends.
struct SyncEvents {
    std::vector<std::uint8_t> at;  // per event up to the walk's end: 1 where the drift is settled
    std::size_t walked = 0;        // the index of TRACK_END, or the event count without one
    std::size_t last = 0;          // past the last sync event: changes from here on are never taken back
};

// A loop mark or SAME_MEASURE.
inline bool is_jump(std::uint8_t code) {
    return code == SAME_MEASURE || code == LOOP_END || code == LOOP_START;
}

// Whether a note sounds past its own step as read, or the code is a mark the
// drift is settled at: a track with none of either takes the runs.
inline bool jumps_or_overlaps(std::uint8_t code, std::uint32_t step, std::uint32_t gate) {
    return is_jump(code) || (code < NOTE_LIMIT && gate > step);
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

// The flag of SyncEvents::at.
inline constexpr std::uint8_t SYNC = 1;  // the drift is settled before the event

// The index of the first TRACK_END, or count without one, and whether a
// jump comes before it. After the first jump only TRACK_END is looked for.
template <typename Layout>
std::size_t walk_end(const std::uint8_t* events, std::size_t count, bool& jumps) {
    static_assert((LOOP_END & 0xFE) == LOOP_END && LOOP_START == LOOP_END + 1);
    std::size_t i = 0;
    for (; i < count; ++i) {
        const std::uint8_t code = events[i * Layout::SIZE + Layout::CODE];
        if (code == TRACK_END || ((code == SAME_MEASURE) | ((code & 0xFE) == LOOP_END))) {
            break;
        }
    }
    jumps = i < count && events[i * Layout::SIZE + Layout::CODE] != TRACK_END;
    for (; i < count; ++i) {
        if (events[i * Layout::SIZE + Layout::CODE] == TRACK_END) {
            break;
        }
    }
    return i;
}

// Marks every jump of the track, every event a SAME_MEASURE plays from and
// the first measure mark at or after each of those; gives the index past the
// last. The jumps are few: they are gathered and then worked one by one.
template <typename Layout>
std::size_t mark_jumps(const std::uint8_t* events, std::size_t count, std::size_t walked, std::uint8_t* flags) {
    std::vector<std::size_t> starts;
    std::size_t last = 0;
    for (std::size_t i = 0; i < walked; ++i) {
        const std::uint8_t code = events[i * Layout::SIZE + Layout::CODE];
        if (!is_jump(code)) {
            continue;
        }
        flags[i] |= SYNC;
        last = i + 1;
        std::size_t target = 0;
        if (code == SAME_MEASURE && stored_measure_target<Layout>(events, count, i, target) && target < walked) {
            starts.push_back(target);
        }
    }
    std::sort(starts.begin(), starts.end());
    // Where the last search for a measure mark ended (walked for none): a
    // start at or before it ends there too.
    std::size_t end = 0;
    bool searched = false;
    for (const std::size_t start : starts) {
        flags[start] |= SYNC;
        last = std::max(last, start + 1);
        if (searched && start <= end) {
            continue;
        }
        searched = true;
        end = start;
        while (end < walked && !is_measure_mark(events[end * Layout::SIZE + Layout::CODE])) {
            ++end;
        }
        if (end < walked) {
            flags[end] |= SYNC;
            last = std::max(last, end + 1);
        }
    }
    return last;
}

// A track without loop marks and stored measures has no sync events.
template <typename Layout>
void find_sync_events(const std::uint8_t* events, std::size_t count, SyncEvents& sync) {
    bool jumps = false;
    const std::size_t walked = walk_end<Layout>(events, count, jumps);
    sync.at.assign(walked, 0);
    sync.walked = walked;
    sync.last = jumps ? mark_jumps<Layout>(events, count, walked, sync.at.data()) : 0;
}

// The step pass over a track that settles. The walk hands it every note it
// chooses, in order, one by one (note) or in runs (run); it passes the events
// before it, settling at the sync events among them, and changes the notes.
// finish() passes the rest.
//
// A run goes to the runs of pass_events.h, which move only each note's own
// gate, where that is all the rule moves: from a note that no earlier note
// sounds past (at its shortest step after a change) up to the next sync event
// or through the first note that sounds past its own step. Other notes go one
// by one.
template <typename Layout>
class SettlingSteps {
public:
    SettlingSteps(std::uint8_t* events, const SyncEvents& sync, long range)
        : events_(events), sync_(&sync), range_(range) {}

    void note(std::uint8_t* event, DrawCursor& cursor, bool touched) {
        const std::size_t index = reach(event);
        change_note(index, touched ? note_amount(cursor) : 0);
    }

    // The notes of a run go in parts, each either a run of pass_events.h or
    // one note alone, without going back to the walk between them.
    RunDone run(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts) {
        RunDone done;
        while (done.notes < bounds.notes && done.events < bounds.room) {
            std::uint8_t* event = first + done.events * Layout::SIZE;
            const std::uint8_t code = event[Layout::CODE];
            if (code < NOTE_LIMIT) {
                done = joined(done, run_part(event, bounds_after(bounds, done), amounts + done.notes));
            } else if (is_measure_mark(code) && done.events - done.notes < bounds.marks) {
                ++done.events;
            } else {
                break;
            }
        }
        return done;
    }

    // The events after the last chosen note, up to the walk's end.
    void finish() {
        pass_to(sync_->walked);
    }

private:
    // One part of a run from the note first.
    RunDone run_part(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts) {
        const std::size_t index = reach(first);
        const std::size_t room = fast_room(index, bounds.room);
        // A run of one note is that note alone, with less to set up.
        if (room <= 1) {
            change_note(index, amounts[0]);
            return RunDone{1, 1};
        }
        // Only a change before a sync event may be taken back: those runs
        // keep their events as they were, to tell what changed.
        const bool kept = index < sync_->last;
        if (kept) {
            std::copy_n(first, room * Layout::SIZE, before_.begin());
        }
        const long drift = drift_;
        const RunDone done = step_run<Layout>(first, RunBounds{bounds.notes, bounds.marks, room}, amounts, drift_);
        if (kept) {
            after_kept_run(index, done.events, drift);
        } else {
            after_run(index, done.events, drift);
        }
        return done;
    }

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
    // The most events one run goes through: its events are copied before it.
    static constexpr std::size_t RUN_EVENTS = 512;

    std::uint8_t* at(std::size_t index) const { return events_ + index * Layout::SIZE; }

    static std::uint32_t time_step(const std::uint8_t* event) {
        return event[Layout::CODE] < TIMED_LIMIT ? Layout::load_step(event) : 0u;
    }

    bool settles_at(std::size_t index) const { return (sync_->at[index] & SYNC) != 0; }

    // The note's end as it stands, where it sounds.
    void sounds_until(std::int64_t end) { reach_ = std::max(reach_, end); }

    // Passes the events before the given one and settles before it where it
    // is a sync event; gives its index.
    std::size_t reach(const std::uint8_t* event) {
        const auto index = static_cast<std::size_t>(event - events_) / Layout::SIZE;
        pass_to(index);
        if (settles_at(index)) {
            settle();
        }
        return index;
    }

    // Passes the events from next_ up to before index, settling at their
    // sync events; read_time_ becomes index's time as read.
    void pass_to(std::size_t index) {
        for (; next_ < index; ++next_) {
            if (settles_at(next_)) {
                settle();
            }
            const std::uint8_t* e = at(next_);
            if (e[Layout::CODE] < NOTE_LIMIT) {
                const std::uint32_t gate = Layout::load_gate(e);
                longest_gate_ = std::max(longest_gate_, gate);
                sounds_until(read_time_ + drift_ + gate);
            }
            read_time_ += time_step(e);
        }
    }

    // The events from index on that a run may change with their own gates
    // alone, at most room of them; 0 where the note at index must go alone.
    std::size_t fast_room(std::size_t index, std::size_t room) const {
        const long step = static_cast<long>(Layout::load_step(at(index)));
        if (reach_ > read_time_ + drift_ + std::max(0L, step - range_)) {
            return 0;
        }
        const std::size_t last = std::min({room, RUN_EVENTS, sync_->walked - index});
        // The events from index on are still as read.
        const std::uint8_t* flags = sync_->at.data() + index;
        for (std::size_t k = 0; k < last; ++k) {
            if ((flags[k] & SYNC) != 0 && k > 0) {
                return k;
            }
            const std::uint8_t* e = at(index + k);
            if (e[Layout::CODE] < NOTE_LIMIT && Layout::load_gate(e) > Layout::load_step(e)) {
                return k + 1;
            }
        }
        return last;
    }

    // After a run of count events from index, drift before it: their times
    // as read, the longest gate, and how far the last note sounds.
    void after_run(std::size_t index, std::size_t count, long drift) {
        std::int64_t steps = 0;  // as they stand
        std::uint32_t longest = longest_gate_;
        std::int64_t last_end = reach_;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t* now = at(index + k);
            if (now[Layout::CODE] < NOTE_LIMIT) {
                const std::uint32_t gate = Layout::load_gate(now);
                longest = std::max(longest, gate);
                last_end = steps + gate;
                steps += Layout::load_step(now);
            }
        }
        longest_gate_ = longest;
        sounds_until(read_time_ + drift + last_end);
        read_time_ += steps - (drift_ - drift);
        next_ = index + count;
    }

    // The same where the run's changes are kept for settling, from a copy of
    // its events as they were.
    void after_kept_run(std::size_t index, std::size_t count, long drift) {
        std::int64_t time = read_time_;
        std::int64_t last_end = reach_;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t* was = before_.data() + k * Layout::SIZE;
            const std::uint8_t* now = at(index + k);
            if (was[Layout::CODE] >= NOTE_LIMIT) {
                continue;
            }
            const std::uint32_t step = Layout::load_step(was);
            const std::uint32_t gate = Layout::load_gate(was);
            const std::uint32_t new_gate = Layout::load_gate(now);
            const long d = static_cast<long>(Layout::load_step(now)) - static_cast<long>(step);
            if (d != 0) {
                changes_.push_back(Change{index + k, time + drift, step, drift, moved_.size()});
                if (new_gate != gate) {
                    moved_.push_back(MovedGate{index + k, gate});
                }
            }
            // Taking the change back gives the note its gate as it was.
            longest_gate_ = std::max({longest_gate_, gate, new_gate});
            last_end = time + drift + new_gate;
            drift += d;
            time += step;
        }
        sounds_until(last_end);
        read_time_ = time;
        next_ = index + count;
    }

    // The walk's change of the note at index by its amount draw.
    void change_note(std::size_t index, long amount) {
        std::uint8_t* event = at(index);
        const std::uint32_t step = Layout::load_step(event);
        const std::uint32_t gate = Layout::load_gate(event);
        longest_gate_ = std::max(longest_gate_, gate);
        const std::int64_t time = read_time_ + drift_;
        const NoteTiming timing = change_timing<Layout>(step, gate, drift_, amount);
        const long d = static_cast<long>(timing.step) - static_cast<long>(step);
        if (d != 0) {
            // Only a change before a sync event may be taken back.
            const bool kept = index < sync_->last;
            if (kept) {
                changes_.push_back(Change{index, time, step, drift_, moved_.size()});
            }
            const bool earlier_sound = reach_ > time + std::min(static_cast<long>(step), static_cast<long>(timing.step));
            move(index, time, step, d, kept, earlier_sound);
            drift_ += d;
        }
        sounds_until(time + Layout::load_gate(event));
        read_time_ += step;
        next_ = index + 1;
    }

    // Changes note k (at the given time, step as it stands) by d: the step,
    // and the gate of every note up to k that sounds past the shorter of its
    // step before and after, moved by d within 1..MAX_GATE. Notes before k
    // are searched back only where one may sound that far, and only as far as
    // the longest gate of the notes up to k reaches.
    void move(std::size_t k, std::int64_t time, std::uint32_t step, long d, bool kept, bool earlier) {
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
                    sounds_until(t + moved);
                }
            }
            if (j == 0 || !earlier) {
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
        const bool changes = drift_ != 0;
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
                move(change.note, change.time, change.step, -drift_, false, true);
                drift_ = 0;
            }
        }
        changes_.clear();
        moved_.clear();
        if (changes) {
            reach_again();
        }
    }

    // How far the notes before next_ sound, once settling has moved them.
    void reach_again() {
        std::int64_t t = read_time_ + drift_;
        reach_ = 0;
        for (std::size_t j = next_; j > 0;) {
            --j;
            t -= time_step(at(j));
            if (t + longest_gate_ <= read_time_ + drift_) {
                break;
            }
            if (at(j)[Layout::CODE] < NOTE_LIMIT) {
                sounds_until(t + Layout::load_gate(at(j)));
            }
        }
    }

    std::uint8_t* events_;
    const SyncEvents* sync_;
    long range_;  // the largest amount a step changes by
    std::uint32_t longest_gate_ = 0;  // no note before next_ or at it has a longer gate, as it stands or was
    long drift_ = 0;
    std::size_t next_ = 0;        // the first event not yet passed
    std::int64_t read_time_ = 0;  // next_'s time as read: the sum of the steps before it
    std::int64_t reach_ = 0;      // no note before next_ sounds past this time, as the track stands
    std::vector<Change> changes_;  // since the last sync event
    std::vector<MovedGate> moved_;
    std::array<std::uint8_t, RUN_EVENTS * Layout::SIZE> before_{};  // a run's events before it
};

// The walk's change for SettlingSteps, which it copies as it goes.
template <typename Layout>
struct SettlingChange {
    SettlingSteps<Layout>* steps;
    void operator()(std::uint8_t* event, DrawCursor& cursor, bool touched) const { steps->note(event, cursor, touched); }
    RunDone run(std::uint8_t* first, const RunBounds& bounds, const std::int16_t* amounts) const {
        return steps->run(first, bounds, amounts);
    }
};

}  // namespace swaygen
