/*
 * Applies random changes to the velocities or the step times of a track's notes, in place in its
 * event bytes. Both passes share one walk, which follows measure and position and makes a rate
 * draw for each selected note; the pass then makes its own draw where it needs one. The order and
 * number of draws are part of the result. The step pass also moves gates along with the steps and
 * takes the accumulated drift back to 0 at certain events.
 */
#include "one_step_passes.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace swaygen::testing {

namespace {

struct Walk {
    std::int16_t measure = 1;
    std::uint16_t position = 0;
    std::uint16_t cursor = 0;
};

// The offsets and widths of a note's bytes, and the largest value a step or
// gate holds.
struct Form {
    std::size_t size, velocity, step, gate;
    bool wide;
    long max;
};

Form form_of(EventForm form) {
    return form == EventForm::Rcp ? Form{4, 3, 1, 2, false, 255} : Form{6, 1, 2, 4, true, 65535};
}

long load(const std::uint8_t* bytes, bool wide) {
    return wide ? long{bytes[0]} | long{bytes[1]} << 8 : long{bytes[0]};
}

void store(std::uint8_t* bytes, bool wide, long value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    if (wide) {
        bytes[1] = static_cast<std::uint8_t>(value >> 8);
    }
}

// The cursor only moves forward within a measure, so the list must be ascending. With {0, 48} and
// position 24 it moves on to 48 and finds no match, so the event is selected only if the listed
// positions are the excluded ones.
bool selected(Walk& walk, const Settings& settings) {
    if (walk.measure < settings.first_measure || walk.measure > settings.last_measure) {
        return false;
    }
    if (settings.position_count == 0) {
        return true;
    }
    const auto entry = [&] { return static_cast<std::uint16_t>(settings.position_list[walk.cursor]); };
    while (walk.position > entry()) {
        if (walk.cursor >= settings.position_count - 1) {
            return settings.exclude_positions;
        }
        ++walk.cursor;
    }
    return walk.position == entry() ? !settings.exclude_positions : settings.exclude_positions;
}

// Walks the events as the tool does and calls change(event bytes) for every
// touched note, after its rate draw.
template <typename Change>
void walk(std::vector<std::uint8_t>& events, const Settings& settings, RandomSource& random, const Form& form,
          Change change) {
    Walk w;
    for (std::size_t at = 0; at + form.size <= events.size(); at += form.size) {
        std::uint8_t* e = &events[at];
        if (e[0] == 0xFE) {
            return;
        }
        if (e[0] == 0xFC || e[0] == 0xFD) {
            w.position = 0;
            w.cursor = 0;
            w.measure = static_cast<std::int16_t>(w.measure + 1);
        }
        // Read before change() can rewrite it: positions follow the original steps, so a changed
        // step does not affect which later notes are selected.
        const long step = load(e + form.step, form.wide);
        // The order of the tests matters: only a selected note uses up a rate draw, and a divisor
        // of 1 still draws.
        if (selected(w, settings) && e[0] < 0x80 && next_random(random) % settings.rate_divisor == 0) {
            change(e);
        }
        if (e[0] < 0xF0) {
            w.position = static_cast<std::uint16_t>(w.position + step);
        }
    }
}

}  // namespace

void one_step_velocity_pass(std::vector<std::uint8_t>& events, const Settings& settings, RandomSource& random,
                            EventForm event_form) {
    const Form form = form_of(event_form);
    const long n = settings.velocity_amount;
    walk(events, settings, random, form, [&](std::uint8_t* e) {
        long w = e[form.velocity];
        if (settings.fixed_velocity) {
            w += n;
        } else if (!settings.symmetric_velocity) {
            w = n >= 0 ? w + next_random(random) % (n + 1) : w - next_random(random) % (1 - n);
        } else {
            // Either sign of n gives the same spread: for 10 and -10 alike, a draw of 25 gives w -
            // 10 + 25 % 21 = w - 6. An n of 0 changes nothing but still draws.
            w = n >= 0 ? w - n + next_random(random) % (2 * n + 1) : w + n + next_random(random) % (1 - 2 * n);
        }
        e[form.velocity] = static_cast<std::uint8_t>(std::clamp(w, 0L, 127L));
    });
}

namespace {

// The step pass's plain bookkeeping: every event's time computed from the
// steps as they stand, one change's old bytes kept until it is settled.
struct PlainSteps {
    std::vector<std::uint8_t>& events;
    const Form& form;
    // Raised when a gate grows but not lowered when one shrinks or is restored. Too high a value
    // only makes move_note look further back; too low a one would make it miss notes.
    long longest = 0;  // no gate of the track is longer

    std::size_t count() const { return events.size() / form.size; }
    std::uint8_t code(std::size_t i) const { return events[i * form.size]; }
    long step(std::size_t i) const { return load(&events[i * form.size + form.step], form.wide); }
    long gate(std::size_t i) const { return load(&events[i * form.size + form.gate], form.wide); }
    void set_step(std::size_t i, long v) { store(&events[i * form.size + form.step], form.wide, v); }
    void set_gate(std::size_t i, long v) { store(&events[i * form.size + form.gate], form.wide, v); }
    long timed_step(std::size_t i) const { return code(i) < 0xF0 ? step(i) : 0; }
};

struct OldGate {
    std::size_t note;
    long gate;
};

struct Taken {
    std::size_t note;
    long time, step, drift;
    std::vector<OldGate> gates;
};

// Moves note k's step (the note at the given time) by d, and the gate of
// every note up to k that sounds past the boundary before or after.
std::vector<OldGate> move_note(PlainSteps& track, std::size_t k, long time, long d) {
    const long s = track.step(k);
    // The earlier of the next event's old and new times. For a note at 0 with step 48 and gate 60,
    // a d of -5 gives 43; the note sounds past that, so its gate becomes 55 and it still ends 12
    // ticks after the next event.
    const long boundary = std::min(time + s, time + s + d);
    std::vector<OldGate> old;
    long t = time;
    for (std::size_t j = k + 1; j-- > 0;) {
        if (j < k) {
            t -= track.timed_step(j);
        }
        if (t + track.longest <= boundary) {
            break;  // nothing from here back sounds that far
        }
        const long g = track.gate(j);
        if (track.code(j) < 0x80 && g > 0 && t + g > boundary) {
            old.push_back({j, g});
            // The limits can swallow part of d, so adding -d later might not bring the gate back;
            // hence the old value is kept.
            const long moved = std::clamp(g + d, 1L, track.form.max);
            track.set_gate(j, moved);
            track.longest = std::max(track.longest, moved);
        }
    }
    track.set_step(k, s + d);
    return old;
}

// Per event before TRACK_END: whether the drift is settled there.
std::vector<bool> settling_events(const PlainSteps& track, std::size_t walked) {
    std::vector<bool> at(walked, false);
    std::vector<bool> starts(walked, false);
    const long header = track.form.wide ? 46 : 44;
    for (std::size_t i = 0; i < walked; ++i) {
        const std::uint8_t c = track.code(i);
        if (c == 0xF8 || c == 0xF9 || c == 0xFC) {
            at[i] = true;
        }
        if (c != 0xFC) {
            continue;
        }
        const long p1 = track.gate(i);
        // The target as a byte offset from the start of the track, header included. In RCP form,
        // gate 0x34 and velocity 0 give 52, which less 44 is 8: event 2. In G36 form 0x32 gives
        // event 2.
        const long offset = track.form.wide ? 0x2E + (p1 - 0x30) * 6 : (p1 & 0xFC) + 256 * track.events[i * 4 + 3];
        const long from = offset - header;
        if (from >= 0 && from % static_cast<long>(track.form.size) == 0) {
            const auto target = static_cast<std::size_t>(from) / track.form.size;
            if (target < walked && target != i) {
                starts[target] = true;
            }
        }
    }
    for (std::size_t i = 0; i < walked; ++i) {
        if (!starts[i]) {
            continue;
        }
        at[i] = true;
        // With the drift settled at the target and at the first 0xFC or 0xFD from there on, the
        // steps between still add up to their original time.
        for (std::size_t j = i; j < walked; ++j) {
            if (track.code(j) == 0xFC || track.code(j) == 0xFD) {
                at[j] = true;
                break;
            }
        }
    }
    return at;
}

}  // namespace

void one_step_step_pass(std::vector<std::uint8_t>& events, const Settings& settings, RandomSource& random,
                        EventForm event_form) {
    const Form form = form_of(event_form);
    const long range = settings.step_amount < 0 ? -long{settings.step_amount} : long{settings.step_amount};
    PlainSteps track{events, form};
    std::size_t walked = 0;
    while (walked < track.count() && track.code(walked) != 0xFE) {
        if (track.code(walked) < 0x80) {
            track.longest = std::max(track.longest, track.gate(walked));
        }
        ++walked;
    }
    const std::vector<bool> settles = settling_events(track, walked);
    long drift = 0;
    std::vector<Taken> taken;
    // Takes the changes since the last sync event back, the last first,
    // until the drift before one is 0 or its note can take its opposite.
    const auto settle = [&] {
        // drift is 0 whenever taken is empty, so it ends at 0. Two steps of 48 changed by -3 and
        // +5 leave a drift of 2: the second goes back to 48, leaving -3, and then takes +3, for 45
        // + 51 = 96.
        while (drift != 0 && !taken.empty()) {
            const Taken last = taken.back();
            taken.pop_back();
            for (auto g = last.gates.rbegin(); g != last.gates.rend(); ++g) {
                track.set_gate(g->note, g->gate);
            }
            track.set_step(last.note, last.step);
            drift = last.drift;
            if (drift != 0 && last.step - drift >= 1 && last.step - drift <= form.max - 1) {
                move_note(track, last.note, last.time, -drift);
                drift = 0;
            }
        }
        taken.clear();
    };
    std::size_t passed = 0;  // the events before this one are passed
    long time = 0;           // its time as read
    const auto pass_before = [&](std::size_t index) {
        for (; passed < index; ++passed) {
            if (settles[passed]) {
                settle();
            }
            time += track.timed_step(passed);
        }
    };
    walk(events, settings, random, form, [&](std::uint8_t* e) {
        const auto index = static_cast<std::size_t>(e - events.data()) / form.size;
        pass_before(index);
        if (settles[index]) {
            settle();
        }
        long d = next_random(random) % (range + 1);
        // Each change goes against the drift, which therefore stays between -range and range.
        if (drift >= 0) {
            d = -d;
        }
        const long s = load(e + form.step, form.wide);
        // The new step must lie from 1 to max - 1. Otherwise the note stays as it is, though its
        // draw is used up.
        if (d != 0 && s + d > 0 && s + d < form.max) {
            taken.push_back({index, time + drift, s, drift, move_note(track, index, time + drift, d)});
            drift += d;
        }
        time += s;
        // The note is passed here with its step as read. pass_before would add the changed step,
        // and time + drift would then count d twice.
        passed = index + 1;
    });
    // Settles at events after the last touched note; drift that arises after the last settling
    // event stays in the track.
    pass_before(walked);
}

}  // namespace swaygen::testing
