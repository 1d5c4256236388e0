#include "play/smf_writer.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace swaygen::play {

namespace {

// Chunk: 4-byte type, 4-byte big-endian length, then the data.
constexpr char HEADER_TYPE[] = "MThd";
constexpr char TRACK_TYPE[] = "MTrk";
constexpr std::uint32_t HEADER_LENGTH = 6;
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
        bytes_.insert(bytes_.end(), message);
    }

    std::uint64_t now() const { return now_; }

    Bytes finish(std::uint64_t end_tick) {
        meta(end_tick, META_END_OF_TRACK, {});
        Bytes chunk(TRACK_TYPE, TRACK_TYPE + 4);
        put_be(chunk, bytes_.size(), 4);
        chunk.insert(chunk.end(), bytes_.begin(), bytes_.end());
        return chunk;
    }

private:
    Bytes bytes_;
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
    // At one tick: notes that end (0), then the marks of a loop's start (1),
    // then the rest (2), each in the order played.
    std::uint8_t rank = 0;
    std::uint32_t index = 0;
    bool note_off() const { return rank == 0; }
};

bool earlier(const Placed& a, const Placed& b) {
    return std::make_tuple(a.tick, a.rank, a.index) < std::make_tuple(b.tick, b.rank, b.index);
}

std::vector<Placed> placed_events(const PlayedTrack& track) {
    std::vector<Placed> placed;
    placed.reserve(track.messages.size() * 2);
    for (std::size_t i = 0; i < track.messages.size(); ++i) {
        const PlayedMessage& m = track.messages[i];
        if (m.kind == MessageKind::note && m.data2 == 0) {
            continue;  // velocity 0: silent, and a note-on of 0 would mean note-off
        }
        const auto index = static_cast<std::uint32_t>(i);
        placed.push_back(Placed{m.tick, static_cast<std::uint8_t>(m.leads ? 1 : 2), index});
        if (m.kind == MessageKind::note) {
            placed.push_back(Placed{m.end, 0, index});
        }
    }
    std::sort(placed.begin(), placed.end(), earlier);
    return placed;
}

void put_message(ChunkWriter& chunk, const PlayedTrack& track, const Placed& p) {
    const PlayedMessage& m = track.messages[p.index];
    const std::uint8_t* data = track.data.data() + m.data_offset;
    const auto low = static_cast<std::uint8_t>(m.channel % CHANNELS_PER_PORT);
    switch (m.kind) {
    case MessageKind::note:
        if (p.note_off()) {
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
    ChunkWriter chunk;
    chunk.meta(0, META_NAME, track.setup.name);
    int port = -1;
    if (track.plays && track.setup.channel != NO_DEVICE) {
        port = port_of(static_cast<std::uint8_t>(track.setup.channel));
        chunk.meta(0, META_PORT, {static_cast<std::uint8_t>(port)});
    }
    const std::vector<Placed> placed = placed_events(track);
    for (const Placed& p : placed) {
        const PlayedMessage& m = track.messages[p.index];
        if (has_port(m.kind) && port_of(m.channel) != port) {
            port = port_of(m.channel);
            chunk.meta(p.tick, META_PORT, {static_cast<std::uint8_t>(port)});
        }
        put_message(chunk, track, p);
    }
    const std::uint64_t end = placed.empty() ? 0 : std::max(chunk.now(), track.end_tick);
    return chunk.finish(end);
}

}  // namespace swaygen::play
