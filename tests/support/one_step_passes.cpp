/*
 * Applies random changes to note events in place, one draw at a time. Both passes hand a callback
 * to walk(), which tracks measure and position, picks the notes and makes the rate draw; the
 * callback then makes its own draws. The order and number of draws are part of the result, so a
 * draw added, dropped or moved changes every later note.
 */
#include "one_step_passes.h"

#include <algorithm>
#include <cstddef>

namespace swaygen::testing {

namespace {

// The cursor indexes position_list and moves only forward within a measure, so the list has to be
// in ascending order.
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
    // Wide values are little-endian: bytes 2C 01 give 300.
    return wide ? long{bytes[0]} | long{bytes[1]} << 8 : long{bytes[0]};
}

void store(std::uint8_t* bytes, bool wide, long value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    if (wide) {
        bytes[1] = static_cast<std::uint8_t>(value >> 8);
    }
}

bool selected(Walk& walk, const Settings& settings) {
    if (walk.measure < settings.first_measure || walk.measure > settings.last_measure) {
        return false;
    }
    if (settings.position_count == 0) {
        return true;
    }
    const auto entry = [&] { return static_cast<std::uint16_t>(settings.position_list[walk.cursor]); };
    // Skips entries already passed. With the list 0, 48, 96 and position 50 the cursor stops at
    // 96, which is no match. Past the last entry nothing can match, so the answer is the exclude
    // flag.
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
        // Read before change() runs, so the position advances by the original step even when the
        // step pass rewrites it.
        const long step = load(e + form.step, form.wide);
        // The order of the tests matters: a number is drawn only for a selected note. A divisor of
        // 1 accepts each draw, and 0 is not allowed.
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
            // An amount of 5 adds 0 to 5, and -5 subtracts 0 to 5. The fixed case above draws
            // nothing.
            w = n >= 0 ? w + next_random(random) % (n + 1) : w - next_random(random) % (1 - n);
        } else {
            // Either sign of the amount gives the same spread: 3 and -3 both draw modulo 7 and
            // shift by -3 to +3.
            w = n >= 0 ? w - n + next_random(random) % (2 * n + 1) : w + n + next_random(random) % (1 - 2 * n);
        }
        e[form.velocity] = static_cast<std::uint8_t>(std::clamp(w, 0L, 127L));
    });
}

void one_step_step_pass(std::vector<std::uint8_t>& events, const Settings& settings, RandomSource& random,
                        EventForm event_form) {
    const Form form = form_of(event_form);
    const long range = settings.step_amount < 0 ? -long{settings.step_amount} : long{settings.step_amount};
    long drift = 0;
    walk(events, settings, random, form, [&](std::uint8_t* e) {
        long d = next_random(random) % (range + 1);
        // The change goes against the drift so far, which keeps the sum within the range. Draws of
        // 4 then 7 give -4, then +7, leaving a drift of 3.
        if (drift >= 0) {
            d = -d;
        }
        const long s = load(e + form.step, form.wide);
        const long g = load(e + form.gate, form.wide);
        // The note stays as it is and the drift does not count it, but its draw is spent.
        if (s + d <= 0 || s + d >= form.max) {
            return;
        }
        // The gate follows when it is longer than the old or the new step. With step 48 and gate
        // 40, a change of -4 keeps the gate, while -10 makes them 38 and 30.
        if (s < g || s + d < g) {
            store(e + form.gate, form.wide, std::clamp(g + d, 0L, form.max));
        }
        store(e + form.step, form.wide, s + d);
        drift += d;
    });
}

}  // namespace swaygen::testing
