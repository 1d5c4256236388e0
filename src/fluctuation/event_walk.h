// The walk over one track's events that both fluctuation passes share: it
// keeps the measure number and the position within the measure, and decides
// which notes are touched (chosen measure, chosen position, won rate draw).
//
// The walk is written once for every event layout (rcp/event_layout.h). It
// takes its draws in sequence order from the run's DrawSource. Its random
// outcomes (the rate draw, and in the changes the amounts, clamps, directions
// and the gate rule) are worked out as selects rather than branches: a note
// that wins its rate draw and one that loses it run through the same
// instructions, the draw cursor moving on by a flag instead of a jump.
//
// Where every rate draw wins and every position is chosen, and the change
// takes whole runs of notes, the walk hands it each run of plain notes at
// once (walk_note_runs) instead of one note at a time, measure marks within
// the chosen measures included.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fluctuation/draw_source.h"
#include "fluctuation/note_runs.h"
#include "fluctuation/random_source.h"
#include "rcp/event_layout.h"
#include "rcp/layout.h"
#include "fluctuation/settings.h"

namespace swaygen {

struct EventWalk {
    std::int16_t measure = 1;     // the first measure is 1
    std::uint16_t position = 0;   // ticks from the measure start to the current event
    std::uint16_t cursor = 0;     // index into the position list
    bool in_measures = false;     // whether measure is one of the chosen measures
    // NOTE_LIMIT in the chosen measures and 0 outside them: codes below it
    // are the notes a walk with every position chosen lets through.
    std::uint8_t chosen_below = 0;
};

// The measure and position settings a walk reads, copied out of Settings so
// that stores into the event bytes do not make the walk read them again.
struct PositionFilter {
    std::int32_t first_measure = 0;
    std::uint32_t measure_span = OPEN_END_MEASURE;  // last_measure - first_measure, with first <= last
    const std::int16_t* list = nullptr;
    std::uint16_t count = 0;
    bool exclude = false;
};

// Whether the walk's measure is one of the chosen ones, kept in both forms.
inline void enter_measure(EventWalk& walk, bool chosen) {
    walk.in_measures = chosen;
    walk.chosen_below = chosen ? NOTE_LIMIT : std::uint8_t{0};
}

// A walk with a first measure after its last chooses nothing: it is not
// walked at all.
inline bool chooses_measures(const Settings& settings) {
    return settings.first_measure <= settings.last_measure;
}

inline PositionFilter position_filter(const Settings& settings) {
    return PositionFilter{settings.first_measure,
                          static_cast<std::uint32_t>(settings.last_measure - settings.first_measure),
                          settings.position_list.data(), settings.position_count, settings.exclude_positions};
}

// first_measure <= measure <= last_measure in one unsigned comparison: a
// measure before the first gives a difference above every span.
inline bool in_chosen_measures(const EventWalk& walk, const PositionFilter& filter) {
    return static_cast<std::uint32_t>(walk.measure - filter.first_measure) <= filter.measure_span;
}

// Whether an event at the walk's measure and the given position passes the
// measure filter and a non-empty position list. Moves the cursor forward
// through the list.
inline bool position_selected(EventWalk& walk, const PositionFilter& filter, std::uint16_t position) {
    if (!walk.in_measures) {
        return false;
    }
    const auto entry = [&] { return static_cast<std::uint16_t>(filter.list[walk.cursor]); };
    // A single forward scan: the list is ascending and positions only grow
    // within a measure.
    while (position > entry()) {
        if (walk.cursor + 1 >= filter.count) {
            return filter.exclude;
        }
        ++walk.cursor;
    }
    return (position == entry()) != filter.exclude;
}

// Selects without a branch where the condition is a random outcome: a
// compiler may turn a conditional expression into a jump, which the processor
// then mispredicts about every other time.
template <typename T>
T choose(bool condition, T if_true, T if_false) {
    using Bits = std::make_unsigned_t<T>;
    const Bits mask = Bits{0} - Bits{condition};
    const auto other = static_cast<Bits>(if_false);
    return static_cast<T>(other ^ ((static_cast<Bits>(if_true) ^ other) & mask));
}

// -1 for a negative value, 0 otherwise: a mask for selects without a branch.
template <typename T>
T all_ones_if_negative(T value) {
    static_assert(std::is_signed_v<T>);
    return static_cast<T>(value >> (sizeof(T) * 8 - 1));
}

// What a touched note's change takes from its amount draw:
// offset + draw mod divisor, negated first when negate is set. Every rule of
// the passes keeps its amounts within 16 bits. A rule that takes no draw
// gives every touched note the offset.
struct AmountRule {
    std::uint32_t divisor = 1;
    bool negate = false;
    std::int16_t offset = 0;
    bool takes_draw = true;
};

// amounts[k] for draws k = 1..DRAW_BLOCK, and room for the seven more that a
// run of notes worked eight at a time may read past its last note.
using BlockAmounts = std::array<std::int16_t, DRAW_BLOCK + 8>;

// The sign flip of a rule: x ^ flip - flip is x, or -x with flip = -1.
inline std::int16_t amount_flip(const AmountRule& rule) {
    return rule.negate ? std::int16_t{-1} : std::int16_t{0};
}

// The amounts of a block's draws under a rule, worked out together, in the
// lanes the compiler chooses for the build.
inline void block_amounts_portable(const BlockDraws& draws, const AmountRule& rule, const BlockDivisor& divisor,
                                   BlockAmounts& amounts) {
    // Copies, so the stores into amounts cannot alter them.
    const BlockDivisor d = divisor;
    const std::int16_t offset = rule.offset;
    const std::int16_t flip = amount_flip(rule);
    with_block_shift(d.shift, [&draws, &amounts, d, offset, flip](auto shift) {
        for (std::size_t k = 1; k <= DRAW_BLOCK; ++k) {
            const auto remainder = static_cast<std::int16_t>(block_remainder_shifted<shift.value>(draws[k], d));
            amounts[k] = static_cast<std::int16_t>(offset + ((remainder ^ flip) - flip));
        }
    });
}

// The same in AVX2 where the processor has it.
inline void block_amounts(const BlockDraws& draws, const AmountRule& rule, const BlockDivisor& divisor,
                          BlockAmounts& amounts) {
#if SWAYGEN_DRAWS_IN_SSE4_1
    if (processor_lane_multiply() == LaneMultiply::Avx2) {
        block_amounts_avx2(draws, divisor, rule.offset, amount_flip(rule), amounts.data());
        return;
    }
#endif
    block_amounts_portable(draws, rule, divisor, amounts);
}

// The run's draws as one pass takes them: the source, with the remainders of
// the block's draws for the pass's rate divisor and the amounts of its
// change's rule worked out ahead, and for every count k of draws taken the
// count after a note's rate draw (draw k + 1) and its amount draw if it won.
// Following after[] keeps one load per note between two notes' draws.
struct PassDraws {
    DrawSource& source;
    BlockDivisor rate;
    AmountRule rule;
    BlockDivisor amount;
    BlockRemainders rate_remainders{};
    BlockAmounts amounts{};
    BlockRemainders after{};
};

inline PassDraws pass_draws(DrawSource& source, const Settings& settings, const AmountRule& rule) {
    return PassDraws{source, make_block_divisor(static_cast<std::uint32_t>(settings.rate_divisor)), rule,
                     make_block_divisor(rule.divisor)};
}

// With a divisor of 1 every remainder is 0, as the arrays start; a walk with
// a rate divisor of 1 does not follow after[].
inline void work_out_remainders(PassDraws& draws) {
    if (draws.rate.divisor != 1) {
        // Copies, so the stores into the tables cannot alter them.
        const BlockDivisor rate = draws.rate;
        const std::uint16_t amount_draw = draws.rule.takes_draw ? 1 : 0;
        const auto& in = draws.source.draws;
        BlockRemainders& remainders = draws.rate_remainders;
        BlockRemainders& after = draws.after;
        with_block_shift(rate.shift, [&in, &remainders, &after, rate, amount_draw](auto shift) {
            for (std::size_t k = 0; k < DRAW_BLOCK; ++k) {
                const std::uint16_t remainder = block_remainder_shifted<shift.value>(in[k + 1], rate);
                remainders[k + 1] = remainder;
                // A mask rather than a conditional, which the compiler may
                // leave as a jump that keeps the loop from its vectors.
                const auto won = static_cast<std::uint16_t>(0u - static_cast<unsigned>(remainder == 0));
                after[k] = static_cast<std::uint16_t>(k + 1 + (amount_draw & won));
            }
        });
    }
    if (draws.amount.divisor != 1 || draws.rule.offset != 0) {
        block_amounts(draws.source.draws, draws.rule, draws.amount, draws.amounts);
    }
}

// A walk's place in its pass's draws. It lives in the walk's own frame and
// is written back to the source when the walk ends: a store into the event
// bytes may alias anything, which would otherwise force the count of draws
// through memory between every two events.
struct DrawCursor {
    PassDraws* draws;
    std::size_t next;
    std::size_t per_winning_note;  // draws a note takes when its rate draw wins
};

inline DrawCursor start_cursor(PassDraws& draws) {
    return DrawCursor{&draws, draws.source.next, draws.rule.takes_draw ? std::size_t{2} : std::size_t{1}};
}

inline void end_cursor(const DrawCursor& cursor) {
    cursor.draws->source.next = cursor.next;
}

inline std::uint32_t cursor_state(const DrawCursor& cursor) {
    return state_after(cursor.draws->source.origin, cursor.next);
}

inline std::size_t cursor_draws_left(const DrawCursor& cursor) {
    return DRAW_BLOCK - cursor.next;
}

// Continues from the given state of the generator in a fresh block.
inline void restart_cursor(DrawCursor& cursor, std::uint32_t state) {
    fill_draws(cursor.draws->source, state);
    work_out_remainders(*cursor.draws);
    cursor.next = 0;
}

// Whether the next draw, taken as a rate draw, lets a note through.
inline bool coming_draw_wins(const DrawCursor& cursor) {
    return cursor.draws->rate_remainders[cursor.next + 1] == 0;
}

// Takes a note's rate draw, and its amount draw where it won and the rule
// takes one.
template <bool EVERY_DRAW_WINS>
void take_note_draws(DrawCursor& cursor) {
    if constexpr (EVERY_DRAW_WINS) {
        cursor.next += cursor.per_winning_note;
    } else {
        cursor.next = cursor.draws->after[cursor.next];
    }
}

// The amount of a touched note's draw under the pass's rule, once the note
// has taken its draws.
inline std::int32_t note_amount(const DrawCursor& cursor) {
    return cursor.draws->amounts[cursor.next];
}

// Draws one event may take: its rate draw and one amount draw.
inline constexpr std::size_t DRAWS_PER_EVENT = 2;
// A block with room for fewer events than this is made anew before a run of
// events, which spends at most a few of its draws on nothing.
inline constexpr std::size_t MIN_EVENTS_PER_RUN = 2;

// How the walk is compiled for a pass: whether every rate draw wins (a rate
// divisor of 1), and whether every position passes (an empty position list).
// Each case is the same walk with its constant tests folded away.
template <bool EVERY_DRAW_WINS_, bool ANY_POSITION_>
struct WalkCase {
    static constexpr bool EVERY_DRAW_WINS = EVERY_DRAW_WINS_;
    static constexpr bool ANY_POSITION = ANY_POSITION_;
};

// The walk passes a measure boundary (SAME_MEASURE or MEASURE_END).
inline void next_measure(EventWalk& walk, const PositionFilter& filter) {
    walk.position = 0;
    walk.cursor = 0;
    walk.measure = static_cast<std::int16_t>(walk.measure + 1);
    enter_measure(walk, in_chosen_measures(walk, filter));
}

// One event of the walk, with the event's code not TRACK_END and a measure
// boundary already passed.
template <typename Layout, typename Case, typename Change>
void walk_event(std::uint8_t* event, std::uint8_t code, EventWalk& walk, const PositionFilter& filter,
                DrawCursor& draws, Change& change) {
    // Measures and positions follow the track's layout and the settings and
    // are left to branches; the rate draw's outcome is not.
    const std::uint32_t step_as_read = Layout::load_step(event);
    // With a position list, position_selected runs for every event; the rate
    // draw is made only for the notes it lets through. With every position
    // chosen, one comparison tells a note in the chosen measures.
    const bool chosen_note = Case::ANY_POSITION
                                 ? code < walk.chosen_below
                                 : position_selected(walk, filter, walk.position) && code < NOTE_LIMIT;
    if (chosen_note) {
        const bool touched = Case::EVERY_DRAW_WINS || coming_draw_wins(draws);
        take_note_draws<Case::EVERY_DRAW_WINS>(draws);
        change(event, draws, touched);
    }
    if constexpr (!Case::ANY_POSITION) {
        const std::uint32_t advance = code < TIMED_LIMIT ? step_as_read : 0u;
        walk.position = static_cast<std::uint16_t>(walk.position + advance);
    }
}

template <typename Layout, typename Case, typename Change>
Change walk_case(std::uint8_t* events, std::size_t count, const Settings& settings, PassDraws& pass, Change change) {
    EventWalk walk;
    DrawCursor draws = start_cursor(pass);
    const PositionFilter filter = position_filter(settings);
    enter_measure(walk, in_chosen_measures(walk, filter));
    std::size_t i = 0;
    while (i < count) {
        if (cursor_draws_left(draws) < DRAWS_PER_EVENT * MIN_EVENTS_PER_RUN) {
            restart_cursor(draws, cursor_state(draws));
        }
        // A run of events that the block's draws are sure to last for.
        const std::size_t end = std::min(count, i + cursor_draws_left(draws) / DRAWS_PER_EVENT);
        for (; i < end; ++i) {
            std::uint8_t* event = events + i * Layout::SIZE;
            const std::uint8_t code = event[Layout::CODE];
            // The codes from SAME_MEASURE up are rare: one test lets the
            // others by.
            if (code >= SAME_MEASURE) [[unlikely]] {
                if (code == TRACK_END) {
                    end_cursor(draws);
                    return change;
                }
                if (code == SAME_MEASURE || code == MEASURE_END) {
                    next_measure(walk, filter);
                }
            }
            walk_event<Layout, Case>(event, code, walk, filter, draws, change);
        }
    }
    end_cursor(draws);
    return change;
}

// The draws of a walk in which every rate draw wins (a rate divisor of 1):
// every chosen note takes the same number of draws, one or two, so note m of
// a block (m = 1..DRAW_BLOCK) takes the draws up to the table's m-th jump
// from the block's origin, and only its amount draw, the last of them, is
// made. The block's origin is the state before its first note.
struct NoteDraws {
    DrawSource& source;  // the run's draws, handed back when the walk ends
    const JumpTable& per_note;  // jumps by one note's draws
    AmountRule rule;
    BlockDivisor amount;
    std::uint32_t origin = 0;
    BlockDraws draws{};        // draws[m]: note m's amount draw
    BlockAmounts amounts{};    // amounts[m]: note m's amount
    std::size_t taken = 0;     // notes of the block that have taken their draws
};

inline std::uint32_t note_draws_state(const NoteDraws& draws) {
    return draws.per_note.multiplier[draws.taken] * draws.origin + draws.per_note.increment[draws.taken];
}

inline std::size_t notes_left(const NoteDraws& draws) {
    return DRAW_BLOCK - draws.taken;
}

// A block of notes from the given state: their amount draws and amounts.
inline void start_note_block(NoteDraws& draws, std::uint32_t state) {
    draws.origin = state;
    draws.taken = 0;
    if (draws.rule.takes_draw && (draws.amount.divisor != 1 || draws.rule.offset != 0)) {
        fill_jumps(draws.draws, draws.per_note, state);
        block_amounts(draws.draws, draws.rule, draws.amount, draws.amounts);
    }
}

// A rule without a draw gives every note its offset, block after block.
inline void start_note_draws(NoteDraws& draws) {
    if (!draws.rule.takes_draw) {
        draws.amounts.fill(draws.rule.offset);
    }
    start_note_block(draws, draw_state(draws.source));
}

// Leaves the run's source after the last draw taken, its block made anew
// from there.
inline void end_note_draws(NoteDraws& draws) {
    fill_draws(draws.source, note_draws_state(draws));
}

// A change that also takes whole runs of touched notes:
// change.run(first, bounds, amounts) changes the notes from first on (a note)
// and passes up to bounds.marks measure marks between them, up to the first
// other event, the first mark past those or bounds.notes notes, the j-th
// note by amounts[j], and gives what it went through. It may read
// bounds.room events from first on and store them back unchanged, and read
// amounts up to seven past the run's last note.
template <typename Change>
concept NoteRunChange = requires(Change change, std::uint8_t* first, const std::int16_t* amounts) {
    { change.run(first, RunBounds{}, amounts) } -> std::same_as<RunDone>;
};

// The measure marks a run may pass from the walk's measure, one of the
// chosen ones: as many as leave it within them (no more than to measure
// 32767, the last before the count wraps).
inline std::size_t marks_within_chosen(const EventWalk& walk, const PositionFilter& filter) {
    const std::int32_t last = filter.first_measure + static_cast<std::int32_t>(filter.measure_span);
    return static_cast<std::size_t>(last - walk.measure);
}

// The walk passes measure marks inside a run, each into a chosen measure. A
// walk in runs chooses every position, so it keeps no position to reset.
inline void pass_measures(EventWalk& walk, std::size_t marks) {
    walk.measure = static_cast<std::int16_t>(walk.measure + static_cast<std::int32_t>(marks));
}

// The walk with every rate draw won and every position chosen: the notes of
// the chosen measures go to the change in runs, up to the next event of
// another code, the end of the chosen measures or the block's last note.
template <typename Layout, NoteRunChange Change>
Change walk_note_runs(std::uint8_t* events, std::size_t count, const Settings& settings, DrawSource& source,
                      const AmountRule& rule, Change change) {
    NoteDraws draws{source, rule.takes_draw ? PAIR_JUMP_TABLE : JUMP_TABLE, rule, make_block_divisor(rule.divisor)};
    start_note_draws(draws);
    EventWalk walk;
    const PositionFilter filter = position_filter(settings);
    enter_measure(walk, in_chosen_measures(walk, filter));
    std::size_t i = 0;
    while (i < count) {
        std::uint8_t* event = events + i * Layout::SIZE;
        const std::uint8_t code = event[Layout::CODE];
        if (code < walk.chosen_below) {
            if (notes_left(draws) == 0) {
                start_note_block(draws, note_draws_state(draws));
            }
            const RunBounds bounds{notes_left(draws), marks_within_chosen(walk, filter), count - i};
            const RunDone done = change.run(event, bounds, &draws.amounts[draws.taken + 1]);
            draws.taken += done.notes;
            pass_measures(walk, done.events - done.notes);
            i += done.events;
            continue;
        }
        if (code >= SAME_MEASURE) [[unlikely]] {
            if (code == TRACK_END) {
                break;
            }
            if (code == SAME_MEASURE || code == MEASURE_END) {
                next_measure(walk, filter);
            }
        }
        ++i;
    }
    end_note_draws(draws);
    return change;
}

// Walks the events up to the first TRACK_END (or the end of the event bytes
// when there is none; a last partial event is no event) and calls
// change(event, draws, touched) for every note that passes the filter and has
// made its rate draw, touched set when the draw won. A change leaves an
// untouched note as it is; a touched note has taken its amount draw where the
// rule takes one, and note_amount gives the amount. Positions advance by each
// event's step as read, so changed steps do not move later choices. Gives
// back the change as the walk leaves it.
template <typename Layout, typename Change>
Change walk_events(std::uint8_t* events, std::size_t byte_count, const Settings& settings, DrawSource& source,
                   const AmountRule& rule, Change change) {
    const std::size_t count = byte_count / Layout::SIZE;
    if (!chooses_measures(settings)) {
        return change;
    }
    const bool every_draw_wins = settings.rate_divisor == 1;
    const bool any_position = settings.position_count == 0;
    if constexpr (NoteRunChange<Change>) {
        if (every_draw_wins && any_position) {
            return walk_note_runs<Layout>(events, count, settings, source, rule, change);
        }
    }
    PassDraws draws = pass_draws(source, settings, rule);
    work_out_remainders(draws);
    return every_draw_wins
               ? (any_position ? walk_case<Layout, WalkCase<true, true>>(events, count, settings, draws, change)
                               : walk_case<Layout, WalkCase<true, false>>(events, count, settings, draws, change))
               : (any_position ? walk_case<Layout, WalkCase<false, true>>(events, count, settings, draws, change)
                               : walk_case<Layout, WalkCase<false, false>>(events, count, settings, draws, change));
}

// The walk over an RCP track with a change of the whole Event, which may draw
// from the generator it is given; every draw of the walk and the change comes
// from random, in order.
template <typename Change>
void walk_track(TrackBuffer& track, const Settings& settings, RandomSource& random, Change change) {
    DrawSource source = draws_from(random);
    std::uint8_t* const first = track.events.data();
    walk_events<RcpEventLayout>(first, track.event_byte_count, settings, source, AmountRule{1, false, 0, false},
                                [&](std::uint8_t* bytes, DrawCursor& draws, bool touched) {
                                    if (!touched) {
                                        return;
                                    }
                                    const auto index = static_cast<std::size_t>(bytes - first) / EVENT_SIZE;
                                    Event event = load_event(track, index);
                                    RandomSource own{cursor_state(draws)};
                                    change(event, own);
                                    store_event(track, index, event);
                                    if (own.state != cursor_state(draws)) {
                                        restart_cursor(draws, own.state);
                                    }
                                });
    random.state = draw_state(source);
}

}  // namespace swaygen
