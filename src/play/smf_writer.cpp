#include "play/smf_writer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <utility>

namespace swaygen::play {

namespace {

// Chunk: 4-byte type, 4-byte big-endian length, then the data.
constexpr char HEADER_TYPE[] = "MThd";
constexpr std::uint32_t HEADER_LENGTH = 6;
constexpr std::size_t CHUNK_HEADER_SIZE = 8;
// A track chunk's first bytes, its length filled in at its end.
constexpr std::array<std::uint8_t, CHUNK_HEADER_SIZE> TRACK_CHUNK_START{'M', 'T', 'r', 'k', 0, 0, 0, 0};
constexpr std::uint16_t FORMAT_1 = 1;

// Meta events: FF, type, length, data.
constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t META_TEXT = 0x01;
constexpr std::uint8_t META_NAME = 0x03;
constexpr std::uint8_t META_MARKER = 0x06;
constexpr std::uint8_t META_PORT = 0x21;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
constexpr std::uint8_t META_TEMPO = 0x51;
constexpr std::uint8_t META_TIME_SIGNATURE = 0x58;
constexpr std::uint8_t META_KEY_SIGNATURE = 0x59;
constexpr std::uint8_t SYSEX = 0xF0;
constexpr std::uint8_t NOTE_OFF = 0x80;
constexpr std::uint8_t NOTE_ON = 0x90;
constexpr std::uint8_t NOTE_OFF_VELOCITY = 0x40;
// A time signature's MIDI clocks per metronome click and 32nds per quarter.
constexpr std::uint8_t CLOCKS_PER_CLICK = 24;
constexpr std::uint8_t THIRTY_SECONDS_PER_QUARTER = 8;
// The largest delta time a variable-length quantity of 4 bytes holds; a
// longer wait is split by empty text events.
constexpr std::uint64_t MAX_DELTA = 0x0FFFFFFF;

void put_be(Bytes& out, std::uint64_t value, unsigned size) {
    for (unsigned i = size; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void put_quantity(Bytes& out, std::uint64_t value) {
    std::uint8_t groups[5];
    unsigned count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count-- > 0) {
        out.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
    }
}

// The events of one chunk, each after its delta time.
class ChunkWriter {
public:
    void at(std::uint64_t tick) {
        tick = std::max(tick, now_);
        while (tick - now_ > MAX_DELTA) {
            put_quantity(bytes_, MAX_DELTA);
            bytes_.insert(bytes_.end(), {META, META_TEXT, 0});
            now_ += MAX_DELTA;
        }
        put_quantity(bytes_, tick - now_);
        now_ = tick;
    }

    void meta(std::uint64_t tick, std::uint8_t type, const std::uint8_t* data, std::size_t size) {
        at(tick);
        bytes_.push_back(META);
        bytes_.push_back(type);
        put_quantity(bytes_, size);
        bytes_.insert(bytes_.end(), data, data + size);
    }

    void meta(std::uint64_t tick, std::uint8_t type, const std::string& text) {
        meta(tick, type, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    void meta(std::uint64_t tick, std::uint8_t type, std::initializer_list<std::uint8_t> data) {
        meta(tick, type, data.begin(), data.size());
    }

    // A SysEx message of F0 and what follows it: written as F0, the length
    // of the rest, the rest.
    void sysex(std::uint64_t tick, const std::uint8_t* message, std::size_t size) {
        at(tick);
        bytes_.push_back(SYSEX);
        put_quantity(bytes_, size - 1);
        bytes_.insert(bytes_.end(), message + 1, message + size);
    }

    void channel(std::uint64_t tick, std::initializer_list<std::uint8_t> message) {
        at(tick);
        for (const std::uint8_t b : message) {
            bytes_.push_back(b);
        }
    }

    void reserve(std::size_t size) { bytes_.reserve(size); }

    std::uint64_t now() const { return now_; }

    // The chunk: its type and length, then the events.
    Bytes finish(std::uint64_t end_tick) {
        meta(end_tick, META_END_OF_TRACK, {});
        Bytes length;
        put_be(length, bytes_.size() - CHUNK_HEADER_SIZE, 4);
        std::copy(length.begin(), length.end(), bytes_.begin() + 4);
        return std::move(bytes_);
    }

private:
    Bytes bytes_ = Bytes(TRACK_CHUNK_START.begin(), TRACK_CHUNK_START.end());
    std::uint64_t now_ = 0;
};

std::uint8_t log2_of(unsigned value) {
    std::uint8_t log = 0;
    while (value > 1) {
        value >>= 1;
        ++log;
    }
    return log;
}

// A key signature coded as command F5: bits 0-2 the count of sharps or
// flats, bit 3 flats, bit 4 minor.
void key_signature(ChunkWriter& chunk, const KeySignature& key) {
    const int count = key.code & 0x07;
    const int sharps = (key.code & 0x08) != 0 ? -count : count;
    chunk.meta(key.tick, META_KEY_SIGNATURE,
               {static_cast<std::uint8_t>(sharps), static_cast<std::uint8_t>((key.code & 0x10) != 0 ? 1 : 0)});
}

// One written event of a track: a message, or the note-off of a note.
struct Placed {
    std::uint64_t tick = 0;
    std::uint32_t index = 0;
    bool note_off = false;
};

// Messages in the order they are written: by tick, and at one tick the marks
// of a loop's start first, the rest as played. They are played in tick order
// but for those marks, which come when the loop's end is reached, so a sort
// is seldom needed.
std::vector<std::uint32_t> message_order(const PlayedTrack& track) {
    std::vector<std::uint32_t> order;
    order.reserve(track.messages.size());
    for (std::size_t i = 0; i < track.messages.size(); ++i) {
        const PlayedMessage& m = track.messages[i];
        if (m.kind != MessageKind::note || m.data2 != 0) {  // velocity 0: silent, and a note-on of 0 means note-off
            order.push_back(static_cast<std::uint32_t>(i));
        }
    }
    const auto earlier = [&track](std::uint32_t a, std::uint32_t b) {
        const PlayedMessage& x = track.messages[a];
        const PlayedMessage& y = track.messages[b];
        return x.tick != y.tick ? x.tick < y.tick : x.leads && !y.leads;
    };
    if (!std::is_sorted(order.begin(), order.end(), earlier)) {
        std::stable_sort(order.begin(), order.end(), earlier);
    }
    return order;
}

// Hands each written event to write in order: the notes that end at a tick
// before anything that starts there, each kind in the order played.
template <typename Write>
void in_written_order(const PlayedTrack& track, Write&& write) {
    using Ending = std::pair<std::uint64_t, std::uint32_t>;  // end tick, message
    std::priority_queue<Ending, std::vector<Ending>, std::greater<Ending>> sounding;
    const auto end_notes_until = [&](std::uint64_t tick) {
        while (!sounding.empty() && sounding.top().first <= tick) {
            write(Placed{sounding.top().first, sounding.top().second, true});
            sounding.pop();
        }
    };
    for (const std::uint32_t index : message_order(track)) {
        const PlayedMessage& m = track.messages[index];
        end_notes_until(m.tick);
        write(Placed{m.tick, index, false});
        if (m.kind == MessageKind::note) {
            sounding.emplace(m.end, index);
        }
    }
    end_notes_until(std::numeric_limits<std::uint64_t>::max());
}

void put_message(ChunkWriter& chunk, const PlayedTrack& track, const Placed& p) {
    const PlayedMessage& m = track.messages[p.index];
    const std::uint8_t* data = track.data.data() + m.data_offset;
    const auto low = static_cast<std::uint8_t>(m.channel % CHANNELS_PER_PORT);
    switch (m.kind) {
    case MessageKind::note:
        if (p.note_off) {
            chunk.channel(p.tick, {static_cast<std::uint8_t>(NOTE_OFF | low), m.data1, NOTE_OFF_VELOCITY});
        } else {
            chunk.channel(p.tick, {static_cast<std::uint8_t>(NOTE_ON | low), m.data1, m.data2});
        }
        break;
    case MessageKind::channel:
        if (m.size == 2) {
            chunk.channel(p.tick, {m.status, m.data1});
        } else {
            chunk.channel(p.tick, {m.status, m.data1, m.data2});
        }
        break;
    case MessageKind::sysex:
        chunk.sysex(p.tick, data, m.data_size);
        break;
    case MessageKind::text:
        chunk.meta(p.tick, META_TEXT, data, m.data_size);
        break;
    case MessageKind::marker:
        chunk.meta(p.tick, META_MARKER, data, m.data_size);
        break;
    }
}

bool has_port(MessageKind kind) {
    return kind == MessageKind::note || kind == MessageKind::channel || kind == MessageKind::sysex;
}

}  // namespace

Bytes smf_header(unsigned track_chunks, unsigned ticks_per_quarter) {
    Bytes header(HEADER_TYPE, HEADER_TYPE + 4);
    put_be(header, HEADER_LENGTH, 4);
    put_be(header, FORMAT_1, 2);
    put_be(header, track_chunks, 2);
    put_be(header, ticks_per_quarter, 2);
    return header;
}

Bytes conductor_chunk(const Conductor& conductor) {
    ChunkWriter chunk;
    const SongSetup& song = conductor.song;
    if (!song.title.empty()) {
        chunk.meta(0, META_NAME, song.title);
    }
    for (const std::string& line : song.comment_lines) {
        chunk.meta(0, META_TEXT, line);
    }
    if (song.time_signature) {
        chunk.meta(0, META_TIME_SIGNATURE,
                   {song.time_signature->numerator, log2_of(song.time_signature->denominator), CLOCKS_PER_CLICK,
                    THIRTY_SECONDS_PER_QUARTER});
    }
    // Key signatures and tempo changes in tick order, keys first at a tick.
    auto key = conductor.key_signatures.begin();
    for (const TempoChange& tempo : conductor.tempo_map) {
        for (; key != conductor.key_signatures.end() && key->tick <= tempo.tick; ++key) {
            key_signature(chunk, *key);
        }
        const std::uint32_t value = tempo.microseconds_per_quarter;
        chunk.meta(tempo.tick, META_TEMPO,
                   {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value)});
    }
    for (; key != conductor.key_signatures.end(); ++key) {
        key_signature(chunk, *key);
    }
    return chunk.finish(conductor.end_tick);
}

Bytes track_chunk(const PlayedTrack& track) {
    constexpr std::size_t TYPICAL_EVENT_BYTES = 5;  // a delta time and a note-on or note-off
    ChunkWriter chunk;
    chunk.reserve(track.messages.size() * 2 * TYPICAL_EVENT_BYTES + track.data.size() + 64);
    chunk.meta(0, META_NAME, track.setup.name);
    int port = -1;
    if (track.plays && track.setup.channel != NO_DEVICE) {
        port = port_of(static_cast<std::uint8_t>(track.setup.channel));
        chunk.meta(0, META_PORT, {static_cast<std::uint8_t>(port)});
    }
    bool any = false;
    in_written_order(track, [&](const Placed& p) {
        const PlayedMessage& m = track.messages[p.index];
        if (has_port(m.kind) && port_of(m.channel) != port) {
            port = port_of(m.channel);
            chunk.meta(p.tick, META_PORT, {static_cast<std::uint8_t>(port)});
        }
        put_message(chunk, track, p);
        any = true;
    });
    const std::uint64_t end = any ? std::max(chunk.now(), track.end_tick) : 0;
    return chunk.finish(end);
}

}  // namespace swaygen::play
