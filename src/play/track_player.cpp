// One walk over a track's events, written once for both event layouts: it
// follows loops and stored measures, keeps the track's channel and the
// Roland and Yamaha addresses, and turns each event into the messages it
// plays, at played ticks.
#include <algorithm>
#include <array>
#include <limits>

#include "play/performance.h"
#include "rcp/event_layout.h"

namespace swaygen::play {

namespace {

// Command codes the player acts on.
constexpr std::uint8_t USER_SYSEX_FIRST = 0x90;
constexpr std::uint8_t USER_SYSEX_LAST = 0x97;
constexpr std::uint8_t CHANNEL_EXCLUSIVE = 0x98;
constexpr std::uint8_t YAMAHA_FIRST = 0xC0;
constexpr std::uint8_t YAMAHA_LAST = 0xCF;
constexpr std::uint8_t YAMAHA_BASE = 0xD0;
constexpr std::uint8_t YAMAHA_DEVICE = 0xD1;
constexpr std::uint8_t YAMAHA_PARAMETER = 0xD2;
constexpr std::uint8_t YAMAHA_XG_PARAMETER = 0xD3;
constexpr std::uint8_t MKS7 = 0xDC;
constexpr std::uint8_t ROLAND_BASE = 0xDD;
constexpr std::uint8_t ROLAND_PARAMETER = 0xDE;
constexpr std::uint8_t ROLAND_DEVICE = 0xDF;
constexpr std::uint8_t XG_INSTRUMENT = 0xE1;
constexpr std::uint8_t GS_INSTRUMENT = 0xE2;
constexpr std::uint8_t CHANNEL_CHANGE = 0xE6;
constexpr std::uint8_t TEMPO = 0xE7;
constexpr std::uint8_t CHANNEL_PRESSURE = 0xEA;
constexpr std::uint8_t CONTROL_CHANGE = 0xEB;
constexpr std::uint8_t PROGRAM_CHANGE = 0xEC;
constexpr std::uint8_t KEY_PRESSURE = 0xED;
constexpr std::uint8_t PITCH_BEND = 0xEE;
constexpr std::uint8_t KEY_SIGNATURE = 0xF5;
constexpr std::uint8_t COMMENT = 0xF6;
constexpr std::uint8_t CONTINUATION = 0xF7;

// MIDI status bytes (channel 0) and the controllers and bytes sent.
constexpr std::uint8_t MIDI_KEY_PRESSURE = 0xA0;
constexpr std::uint8_t MIDI_CONTROL_CHANGE = 0xB0;
constexpr std::uint8_t MIDI_PROGRAM_CHANGE = 0xC0;
constexpr std::uint8_t MIDI_CHANNEL_PRESSURE = 0xD0;
constexpr std::uint8_t MIDI_PITCH_BEND = 0xE0;
constexpr std::uint8_t BANK_SELECT = 0;
constexpr std::uint8_t BANK_SELECT_LOW = 32;
constexpr std::uint8_t LOOP_START_CONTROLLER = 111;
constexpr std::uint8_t SYSEX_START = 0xF0;
constexpr std::uint8_t SYSEX_END = 0xF7;
constexpr std::uint8_t YAMAHA_ID = 0x43;
constexpr std::uint8_t ROLAND_ID = 0x41;
constexpr std::uint8_t ROLAND_DATA_SET = 0x12;
constexpr std::uint8_t DATA_MASK = 0x7F;

// SysEx data bytes that stand for something else.
constexpr std::uint8_t SYSEX_P1 = 0x80;
constexpr std::uint8_t SYSEX_P2 = 0x81;
constexpr std::uint8_t SYSEX_CHANNEL = 0x82;
constexpr std::uint8_t SYSEX_CHECKSUM_START = 0x83;
constexpr std::uint8_t SYSEX_CHECKSUM = 0x84;

constexpr std::size_t MAX_OPEN_LOOPS = 8;
// A loop count of 0, or this or more, is endless.
constexpr std::uint32_t ENDLESS_COUNT = 127;
constexpr int NOTE_KEYS = 128;

constexpr char LOOP_START_MARKER[] = "loopStart";
constexpr char LOOP_END_MARKER[] = "loopEnd";

// How the player reads what a layout keeps beyond code, step, gate and
// velocity: the data bytes of a continuation (F7) event.
template <typename Layout>
struct CommandLayout;

template <>
struct CommandLayout<RcpEventLayout> {
    static constexpr std::array<std::size_t, 2> DATA{EVENT_GATE, EVENT_VELOCITY};
};

template <>
struct CommandLayout<G36EventLayout> {
    static constexpr std::array<std::size_t, 5> DATA{1, 2, 3, 4, 5};
};

// An event's code and parameters: p0 the step, p1 the gate, p2 the velocity.
struct Fields {
    std::uint8_t code = 0;
    std::uint32_t p0 = 0;
    std::uint32_t p1 = 0;
    std::uint8_t p2 = 0;
    // A command's byte of p1.
    std::uint8_t low1() const { return static_cast<std::uint8_t>(p1); }
};

// A key transposed past 0..127 sounds an octave nearer until it fits.
std::uint8_t folded_key(int key) {
    constexpr int OCTAVE = 12;
    if (key >= NOTE_KEYS) {
        key -= (key - NOTE_KEYS) / OCTAVE * OCTAVE + OCTAVE;
    } else if (key < 0) {
        key += (-key + OCTAVE - 1) / OCTAVE * OCTAVE;
    }
    return static_cast<std::uint8_t>(key);
}

std::uint8_t seven_bits(std::uint32_t value) {
    return static_cast<std::uint8_t>(value & DATA_MASK);
}

// Yamaha parameter messages C0..CF: the byte after 43 1c, or 0 where the code
// has a form of its own or sends nothing.
constexpr std::array<std::uint8_t, 16> YAMAHA_PARAMETER_BYTE{0x08, 0x00, 0x04, 0x11, 0, 0x15, 0, 0x12,
                                                            0x13, 0x10, 0,    0,    0x1B, 0x18, 0x19, 0x1A};
constexpr std::uint8_t YAMAHA_SILENT = 0xC4;
constexpr std::uint8_t YAMAHA_75 = 0xC6;
constexpr std::uint8_t YAMAHA_7B = 0xCA;
constexpr std::uint8_t YAMAHA_7C = 0xCB;

// Where the walk is: an event, and whether it plays a stored measure, which
// returns to return_to at its end.
struct Position {
    std::size_t event = 0;
    bool in_stored = false;
    std::size_t return_to = 0;
};

struct OpenLoop {
    Position start;
    std::uint64_t start_time = 0;
    std::uint64_t start_measure = 0;
    int start_channel = NO_DEVICE;
    std::uint32_t played = 0;
};

// Empties a played track for the next, keeping the room its lists have.
void reset(PlayedTrack& track) {
    track.messages.clear();
    track.data.clear();
    track.tempo_changes.clear();
    track.key_signatures.clear();
    track.endless_loops.clear();
    track.measures_not_followed.clear();
    track.end_tick = 0;
    track.events_played = 0;
    track.messages_played = 0;
    track.silent_notes = 0;
    track.notes_struck = 0;
    track.latest_note_end = 0;
    track.cut.reset();
    track.last_endless.reset();
}

template <typename Layout>
class Player {
public:
    Player(const SongSetup& song, const StoredTrack& stored, unsigned number, const PlayOptions& options,
           TrackRoom& room, PlayedTrack& out)
        : song_(song), stored_(stored), count_(stored.event_bytes / Layout::SIZE), options_(options), room_(room), out_(out) {
        room_.sounding.resize(std::size_t{PORTED_CHANNELS} * std::size_t{NOTE_KEYS});
        reset(out_);
        out_.number = number;
        out_.setup = read_track_setup(stored.header, song.format);
        out_.plays = !out_.setup.muted;
        channel_ = out_.setup.channel;
        transpose_ = out_.setup.rhythm ? 0 : out_.setup.key + song.play_bias;
    }

    void run() {
        while (at_.event < count_ && !past_repeats_end() && take_visit()) {
            const std::size_t here = at_.event++;
            const Fields f = fields(here);
            if (f.code < NOTE_LIMIT) {
                note(f, here);
                time_ += f.p0;
            } else if (!command(f, here)) {
                break;
            }
        }
        out_.end_tick = repeat_depth_ != 0 ? options_.repeat_until : tick();
        end_sounding_notes();
        if (options_.keep_messages && options_.sink != nullptr) {
            hand_on_pending();
        }
    }

private:
    Fields fields(std::size_t index) const {
        const std::uint8_t* e = stored_.events + index * Layout::SIZE;
        return Fields{e[Layout::CODE], Layout::load_step(e), Layout::load_gate(e), e[Layout::VELOCITY]};
    }

    std::uint8_t code_at(std::size_t index) const { return stored_.events[index * Layout::SIZE + Layout::CODE]; }

    // Whether the stored event is met for the first time in seen; the list
    // is made, one flag per event, when first needed.
    bool first_time(std::vector<bool>& seen, std::size_t index) const {
        if (seen.empty()) {
            seen.assign(count_, false);
        }
        const bool first = !seen[index];
        seen[index] = true;
        return first;
    }

    // Counts one more event met; false, with the track cut, at the bound.
    bool take_visit() {
        if (out_.events_played >= options_.max_played_events) {
            if (!out_.cut) {
                out_.cut = SongPlace{out_.number, measure_};
            }
            return false;
        }
        ++out_.events_played;
        return true;
    }

    // The played tick of the walk's time: moved by the track's tick offset,
    // never before 0.
    std::uint64_t tick() const { return tick_of(time_); }
    std::uint64_t tick_of(std::uint64_t time) const {
        const std::int64_t offset = out_.setup.tick_offset;
        return offset < 0 && time < static_cast<std::uint64_t>(-offset) ? 0 : time + static_cast<std::uint64_t>(offset);
    }

    bool sends() const { return out_.plays && channel_ != NO_DEVICE; }

    // Whether the track's last endless loop repeats and has reached the
    // song's end, where the track is cut.
    bool past_repeats_end() const { return repeat_depth_ != 0 && tick() >= options_.repeat_until; }

    std::uint8_t midi_channel() const { return static_cast<std::uint8_t>(channel_ % CHANNELS_PER_PORT); }

    // Counts a message played; where messages are kept, adds it with its
    // tick, kind and stored event (for a sink: the one pending, the one
    // before handed on).
    PlayedMessage* keep(MessageKind kind, std::uint64_t at, std::size_t here) {
        if (!options_.keep_messages) {
            ++out_.messages_played;
            return nullptr;
        }
        PlayedMessage* m = nullptr;
        if (options_.sink != nullptr) {
            hand_on_pending();
            pending_ = PlayedMessage{};
            m = &pending_;
        } else {
            m = &out_.messages.emplace_back();
        }
        ++out_.messages_played;
        m->tick = at;
        m->origin = static_cast<std::uint32_t>(here);
        m->kind = kind;
        return m;
    }

    // The message last played goes to the sink once it is complete: when
    // the next is played, or the track ends.
    void hand_on_pending() {
        if (out_.messages_played > 0) {
            options_.sink->message(out_, pending_, static_cast<std::uint32_t>(out_.messages_played - 1));
        }
    }

    void set_note_end(std::uint32_t message, std::uint64_t end) {
        if (options_.sink == nullptr) {
            out_.messages[message].end = end;
        } else if (message + std::uint64_t{1} == out_.messages_played) {
            pending_.end = end;
        } else {
            options_.sink->note_end(message, end);
        }
    }

    void note(const Fields& f, std::size_t here) {
        if (f.p1 == 0 || !sends()) {
            return;
        }
        const std::uint8_t key = folded_key(f.code + transpose_);
        const std::uint64_t at = tick();
        // Notes of a repeating loop end at the song's end at the latest.
        const std::uint64_t end = repeat_depth_ != 0 ? std::min(at + f.p1, options_.repeat_until) : at + f.p1;
        const std::uint8_t velocity = seven_bits(f.p2);
        if (velocity == 0) {  // silent: kept as played, never sounding
            ++out_.silent_notes;
            keep_note(at, end, key, velocity, here);
            return;
        }
        const auto slot = static_cast<std::uint16_t>(channel_ * NOTE_KEYS + key);
        SoundingNote& sounding = room_.sounding[slot];
        if (sounding.end > at) {  // not struck again: it ends where the new note ends
            sounding.end = end;
            if (options_.keep_messages) {
                set_note_end(sounding.message, end);
            }
            return;
        }
        end_note(slot);
        ++out_.notes_struck;
        sounding = SoundingNote{end, static_cast<std::uint32_t>(out_.messages_played)};
        keep_note(at, end, key, velocity, here);
    }

    void keep_note(std::uint64_t at, std::uint64_t end, std::uint8_t key, std::uint8_t velocity, std::size_t here) {
        if (PlayedMessage* m = keep(MessageKind::note, at, here)) {
            m->end = end;
            m->channel = static_cast<std::uint8_t>(channel_);
            m->data1 = key;
            m->data2 = velocity;
        }
    }

    // The note of a channel and key has ended where it last was to end: a
    // slot first struck is noted, to be ended with the track.
    void end_note(std::uint16_t slot) {
        SoundingNote& sounding = room_.sounding[slot];
        if (sounding.end == 0) {
            room_.struck.push_back(slot);
        }
        out_.latest_note_end = std::max(out_.latest_note_end, sounding.end);
    }

    // Every note ends with the track; the room is left with none sounding.
    void end_sounding_notes() {
        for (const std::uint16_t slot : room_.struck) {
            out_.latest_note_end = std::max(out_.latest_note_end, room_.sounding[slot].end);
            room_.sounding[slot] = SoundingNote{};
        }
        room_.struck.clear();
    }

    // Plays a command; false where the track ends.
    bool command(const Fields& f, std::size_t here) {
        switch (f.code) {
        case KEY_SIGNATURE:  // counts on a track without device too
            if (out_.plays) {
                out_.key_signatures.push_back(KeySignature{tick(), static_cast<std::uint8_t>(f.p0)});
            }
            return true;
        case COMMENT:
            comment(here);
            return true;
        case LOOP_END:
            loop_end(f, here);
            return true;
        case LOOP_START:
            loop_start();
            return true;
        case SAME_MEASURE:
            stored_measure(here);
            return true;
        case MEASURE_END:
            measure_end();
            return true;
        case TRACK_END:
            return false;
        default:
            timed_command(f, here);
            // From F0 up a code's step byte is no wait (a stray F7, the
            // unassigned codes).
            if (f.code < TIMED_LIMIT) {
                time_ += f.p0;
            }
            return true;
        }
    }

    void timed_command(const Fields& f, std::size_t here) {
        const std::uint8_t p1 = f.low1();
        const std::uint8_t p2 = f.p2;
        if (f.code >= USER_SYSEX_FIRST && f.code <= USER_SYSEX_LAST) {
            const auto& data = song_.user_sysex[f.code - USER_SYSEX_FIRST].data;
            sysex(data.data(), data.size(), p1, p2, here);
        } else if (f.code == CHANNEL_EXCLUSIVE) {
            channel_exclusive(p1, p2, here);
        } else if (f.code >= YAMAHA_FIRST && f.code <= YAMAHA_LAST) {
            yamaha(f.code, p1, p2, here);
        } else {
            device_command(f.code, p1, p2, here);
        }
    }

    void device_command(std::uint8_t code, std::uint8_t p1, std::uint8_t p2, std::size_t here) {
        switch (code) {
        case YAMAHA_BASE:
            yamaha_high_ = p1;
            yamaha_mid_ = p2;
            break;
        case YAMAHA_DEVICE:
            yamaha_device_ = p1;
            yamaha_model_ = p2;
            break;
        case YAMAHA_PARAMETER:
            fixed_sysex({YAMAHA_ID, yamaha_device_, yamaha_model_, yamaha_high_, yamaha_mid_, p1, p2}, here);
            break;
        case YAMAHA_XG_PARAMETER:
            fixed_sysex({YAMAHA_ID, 0x10, 0x4C, yamaha_high_, yamaha_mid_, p1, p2}, here);
            break;
        case MKS7:
            fixed_sysex({ROLAND_ID, 0x32, midi_channel(), p1, p2}, here);
            break;
        case ROLAND_BASE:
            roland_high_ = p1;
            roland_mid_ = p2;
            break;
        case ROLAND_PARAMETER:
            roland_parameter(p1, p2, here);
            break;
        case ROLAND_DEVICE:
            roland_device_ = p1;
            roland_model_ = p2;
            break;
        default:
            channel_command(code, p1, p2, here);
            break;
        }
    }

    void channel_command(std::uint8_t code, std::uint8_t p1, std::uint8_t p2, std::size_t here) {
        switch (code) {
        case XG_INSTRUMENT:
        case GS_INSTRUMENT:
            channel_message(MIDI_CONTROL_CHANGE, code == XG_INSTRUMENT ? BANK_SELECT_LOW : BANK_SELECT, p2, here);
            channel_message(MIDI_PROGRAM_CHANGE, p1, 0, here);
            break;
        case CHANNEL_CHANGE:
            channel_ = p1 == 0 ? NO_DEVICE : device_channel(static_cast<std::uint8_t>(p1 - 1));
            break;
        case TEMPO:  // a muted track sets none; one without device does
            if (p1 != 0 && out_.plays) {
                out_.tempo_changes.push_back(TempoChange{tick(), microseconds_per_quarter(song_.tempo, p1)});
            }
            break;
        case CHANNEL_PRESSURE:
            channel_message(MIDI_CHANNEL_PRESSURE, p1, 0, here);
            break;
        case CONTROL_CHANGE:
            channel_message(MIDI_CONTROL_CHANGE, p1, p2, here);
            break;
        case PROGRAM_CHANGE:
            if (p1 <= DATA_MASK) {  // above: an MT-32 user patch, not sent
                channel_message(MIDI_PROGRAM_CHANGE, p1, 0, here);
            }
            break;
        case KEY_PRESSURE:
            channel_message(MIDI_KEY_PRESSURE, p1, p2, here);
            break;
        case PITCH_BEND:
            channel_message(MIDI_PITCH_BEND, p1, p2, here);
            break;
        default:  // waits its step and sends nothing
            break;
        }
    }

    void channel_message(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::size_t here) {
        if (!sends()) {
            return;
        }
        PlayedMessage* m = keep(MessageKind::channel, tick(), here);
        if (m == nullptr) {
            return;
        }
        m->channel = static_cast<std::uint8_t>(channel_);
        m->status = static_cast<std::uint8_t>(status | midi_channel());
        m->data1 = seven_bits(data1);
        m->data2 = seven_bits(data2);
        const bool one_byte = status == MIDI_PROGRAM_CHANGE || status == MIDI_CHANNEL_PRESSURE;
        m->size = one_byte ? 2 : 3;
    }

    // A message of the bytes added to the track's data from from: F0 ... F7,
    // a text or a marker (the bytes dropped where messages are not kept).
    void data_message(MessageKind kind, std::size_t from, std::size_t here) {
        PlayedMessage* m = keep(kind, tick(), here);
        if (m == nullptr) {
            out_.data.resize(from);
            return;
        }
        m->channel = kind == MessageKind::sysex ? static_cast<std::uint8_t>(channel_) : 0;
        m->data_offset = static_cast<std::uint32_t>(from);
        m->data_size = static_cast<std::uint32_t>(out_.data.size() - from);
    }

    void fixed_sysex(std::initializer_list<std::uint8_t> bytes, std::size_t here) {
        if (!sends()) {
            return;
        }
        const std::size_t from = out_.data.size();
        out_.data.push_back(SYSEX_START);
        for (const std::uint8_t b : bytes) {
            out_.data.push_back(seven_bits(b));
        }
        out_.data.push_back(SYSEX_END);
        data_message(MessageKind::sysex, from, here);
    }

    static std::uint8_t roland_checksum(unsigned sum) { return static_cast<std::uint8_t>((128 - sum % 128) % 128); }

    void roland_parameter(std::uint8_t p1, std::uint8_t p2, std::size_t here) {
        const unsigned sum = unsigned{seven_bits(roland_high_)} + seven_bits(roland_mid_) + seven_bits(p1) + seven_bits(p2);
        fixed_sysex({ROLAND_ID, roland_device_, roland_model_, ROLAND_DATA_SET, roland_high_, roland_mid_, p1, p2,
                     roland_checksum(sum)},
                    here);
    }

    void yamaha(std::uint8_t code, std::uint8_t p1, std::uint8_t p2, std::size_t here) {
        const auto device = static_cast<std::uint8_t>(0x10 + midi_channel());
        switch (code) {
        case YAMAHA_SILENT:
            break;
        case YAMAHA_75:
            fixed_sysex({YAMAHA_ID, 0x75, midi_channel(), 0x10, p1, p2}, here);
            break;
        case YAMAHA_7B:
        case YAMAHA_7C:
            fixed_sysex({YAMAHA_ID, device, 0x10, code == YAMAHA_7B ? std::uint8_t{0x7B} : std::uint8_t{0x7C}, p1, p2},
                        here);
            break;
        default:
            fixed_sysex({YAMAHA_ID, device, YAMAHA_PARAMETER_BYTE[code - YAMAHA_FIRST], p1, p2}, here);
            break;
        }
    }

    // SysEx data as stored: F0 first, the data bytes with 80..84 standing
    // for p1, p2, the channel and the Roland checksum, up to F7; other bytes
    // of 80 and above are left out, and a missing F7 is added.
    void sysex(const std::uint8_t* bytes, std::size_t size, std::uint8_t p1, std::uint8_t p2, std::size_t here) {
        if (!sends()) {
            return;
        }
        const std::size_t from = out_.data.size();
        out_.data.push_back(SYSEX_START);
        unsigned sum = 0;
        const auto send = [&](std::uint8_t value) {
            out_.data.push_back(value);
            sum += value;
        };
        std::size_t i = 0;
        for (; i < size && bytes[i] != SYSEX_END; ++i) {
            const std::uint8_t b = bytes[i];
            if (b <= DATA_MASK) {
                send(b);
            } else if (b == SYSEX_P1) {
                send(seven_bits(p1));
            } else if (b == SYSEX_P2) {
                send(seven_bits(p2));
            } else if (b == SYSEX_CHANNEL) {
                send(midi_channel());
            } else if (b == SYSEX_CHECKSUM_START) {
                sum = 0;
            } else if (b == SYSEX_CHECKSUM) {
                send(roland_checksum(sum));
            }
        }
        out_.data.push_back(SYSEX_END);
        data_message(MessageKind::sysex, from, here);
    }

    // The data bytes of the F7 events that follow: each is part of the
    // command before it and takes no time.
    void gather_continuation() {
        while (at_.event < count_ && code_at(at_.event) == CONTINUATION && take_visit()) {
            append_data_bytes(at_.event++);
        }
    }

    void append_data_bytes(std::size_t index) {
        const std::uint8_t* e = stored_.events + index * Layout::SIZE;
        for (const std::size_t at : CommandLayout<Layout>::DATA) {
            gathered_.push_back(e[at]);
        }
    }

    void channel_exclusive(std::uint8_t p1, std::uint8_t p2, std::size_t here) {
        gathered_.clear();
        gather_continuation();
        sysex(gathered_.data(), gathered_.size(), p1, p2, here);
    }

    void comment(std::size_t here) {
        gathered_.clear();
        append_data_bytes(here);
        gather_continuation();
        while (!gathered_.empty() && gathered_.back() == ' ') {
            gathered_.pop_back();
        }
        if (!out_.plays) {
            return;
        }
        const std::size_t from = out_.data.size();
        out_.data.insert(out_.data.end(), gathered_.begin(), gathered_.end());
        data_message(MessageKind::text, from, here);
    }

    void loop_start() {
        if (loops_.size() < MAX_OPEN_LOOPS) {
            loops_.push_back(OpenLoop{at_, time_, measure_, channel_, 0});
        }
    }

    void loop_end(const Fields& f, std::size_t here) {
        if (loops_.empty()) {
            return;
        }
        OpenLoop& loop = loops_.back();
        const bool endless = f.p0 == 0 || f.p0 >= ENDLESS_COUNT;
        const std::uint32_t plays = endless ? options_.endless_loop_plays : f.p0;
        ++loop.played;
        if (endless && loop.played == 1) {
            mark_endless_loop(loop, here);
        }
        if (repeat_depth_ == loops_.size() || (endless && out_.events_played == options_.repeat_from_event)) {
            repeat_depth_ = loops_.size();  // repeats from now on, to the song's end
            at_ = loop.start;
        } else if (loop.played < plays) {
            at_ = loop.start;
        } else {
            if (endless) {
                out_.last_endless = EndlessEnd{out_.events_played, tick(), time_ - loop.start_time};
            }
            loops_.pop_back();
        }
    }

    // Each endless loop once: control change 111 and the marker loopStart at
    // its start, the marker loopEnd at the end of its first play.
    void mark_endless_loop(const OpenLoop& loop, std::size_t here) {
        if (!first_time(endless_marked_, here)) {
            return;
        }
        out_.endless_loops.push_back(SongPlace{out_.number, loop.start_measure});
        const std::uint64_t end_time = time_;
        const int end_channel = channel_;
        time_ = loop.start_time;
        channel_ = loop.start_channel;
        const std::size_t first = out_.messages.size();
        channel_message(MIDI_CONTROL_CHANGE, LOOP_START_CONTROLLER, 0, here);
        marker(LOOP_START_MARKER, here);
        for (std::size_t i = first; i < out_.messages.size(); ++i) {
            out_.messages[i].leads = true;
        }
        time_ = end_time;
        channel_ = end_channel;
        marker(LOOP_END_MARKER, here);
    }

    void marker(const char* text, std::size_t here) {
        if (!sends()) {
            return;
        }
        const std::size_t from = out_.data.size();
        out_.data.insert(out_.data.end(), text, text + std::char_traits<char>::length(text));
        data_message(MessageKind::marker, from, here);
    }

    void measure_end() {
        if (at_.in_stored) {
            at_ = Position{at_.return_to, false, 0};
        }
        ++measure_;
    }

    // FC: a stored measure ends like FD; otherwise the measure it points at,
    // through a chain of FCs, plays and returns after this FC.
    void stored_measure(std::size_t here) {
        if (at_.in_stored) {
            measure_end();
            return;
        }
        std::size_t target = 0;
        if (!follow_chain(here, target)) {
            // Said once for each FC, where it is first met.
            if (!out_.cut && first_time(not_followed_, here)) {
                out_.measures_not_followed.push_back(SongPlace{out_.number, measure_});
            }
            ++measure_;
            return;
        }
        at_ = Position{target, true, here + 1};
    }

    // The event an FC points at, when that is an event of this track other
    // than the FC itself.
    bool target_of(std::size_t fc, std::size_t& target) const {
        const std::int64_t from_events = Layout::stored_measure_offset(stored_.events + fc * Layout::SIZE) -
                                         static_cast<std::int64_t>(Layout::TRACK_HEADER);
        constexpr auto size = static_cast<std::int64_t>(Layout::SIZE);
        if (from_events < 0 || from_events % size != 0) {
            return false;
        }
        target = static_cast<std::size_t>(from_events / size);
        return target < count_ && target != fc;
    }

    // Follows FCs to the first measure that does not begin with one. A chain
    // that comes back to itself is found by Brent's method (a hare steps on,
    // the tortoise jumps to it at each power of two); every step counts as an
    // event played.
    bool follow_chain(std::size_t fc, std::size_t& target) {
        std::size_t tortoise = fc;
        std::size_t hare = fc;
        std::size_t power = 1;
        std::size_t steps = 0;
        while (true) {
            if (!target_of(hare, target)) {
                return false;
            }
            if (code_at(target) != SAME_MEASURE) {
                return true;
            }
            if (!take_visit()) {
                return false;
            }
            hare = target;
            if (hare == tortoise) {
                return false;
            }
            if (++steps == power) {
                tortoise = hare;
                power *= 2;
                steps = 0;
            }
        }
    }

    const SongSetup& song_;
    const StoredTrack& stored_;
    const std::size_t count_;
    const PlayOptions& options_;
    TrackRoom& room_;
    PlayedTrack& out_;
    std::vector<std::uint8_t> gathered_;
    PlayedMessage pending_;  // the message last played, for a sink
    std::vector<OpenLoop> loops_;
    // The depth of the loop that repeats to the song's end (0: none).
    std::size_t repeat_depth_ = 0;
    // Per stored event, whether it was said already: loop ends marked as
    // endless, FCs not followed.
    std::vector<bool> endless_marked_;
    std::vector<bool> not_followed_;
    Position at_;
    std::uint64_t time_ = 0;
    std::uint64_t measure_ = 1;
    int channel_ = NO_DEVICE;
    int transpose_ = 0;
    std::uint8_t yamaha_device_ = 0x10;
    std::uint8_t yamaha_model_ = 0x4C;
    std::uint8_t yamaha_high_ = 0;
    std::uint8_t yamaha_mid_ = 0;
    std::uint8_t roland_device_ = 0x10;
    std::uint8_t roland_model_ = 0x42;
    std::uint8_t roland_high_ = 0;
    std::uint8_t roland_mid_ = 0;
};

}  // namespace

void play_track(const SongSetup& song, const StoredTrack& stored, unsigned number, const PlayOptions& options,
                TrackRoom& room, PlayedTrack& played) {
    if (song.format == SongFormat::g36) {
        Player<G36EventLayout>(song, stored, number, options, room, played).run();
    } else {
        Player<RcpEventLayout>(song, stored, number, options, room, played).run();
    }
}

std::uint32_t microseconds_per_quarter(unsigned tempo, unsigned factor) {
    constexpr std::uint64_t MAX_TEMPO_VALUE = 0xFFFFFF;  // 3 bytes in a tempo meta event
    const std::uint64_t rate = std::uint64_t{tempo} * factor;
    if (rate == 0) {
        return static_cast<std::uint32_t>(MAX_TEMPO_VALUE);
    }
    const std::uint64_t value = (std::uint64_t{60'000'000} * 64 + rate / 2) / rate;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, MAX_TEMPO_VALUE));
}

std::uint64_t microseconds_at(const Conductor& conductor, std::uint64_t tick) {
    const std::uint64_t ticks = conductor.song.ticks_per_quarter;
    long double total = 0;
    std::uint64_t from = 0;
    std::uint32_t rate = microseconds_per_quarter(conductor.song.tempo);
    for (const TempoChange& change : conductor.tempo_map) {
        if (change.tick >= tick) {
            break;
        }
        total += static_cast<long double>(change.tick - from) * rate / static_cast<long double>(ticks);
        from = change.tick;
        rate = change.microseconds_per_quarter;
    }
    total += static_cast<long double>(tick - from) * rate / static_cast<long double>(ticks);
    return static_cast<std::uint64_t>(total + 0.5L);
}

}  // namespace swaygen::play
