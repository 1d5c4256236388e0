#include "play/smf_writer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "console/song_text.h"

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
constexpr std::uint8_t NOTE_ON = 0x90;
// A note ends as a note-on of velocity 0: under running status after a
// note-on its two bytes are the fewest a note-off takes.
constexpr std::uint8_t NOTE_OFF_VELOCITY = 0;
// A time signature's MIDI clocks per metronome click and 32nds per quarter.
constexpr std::uint8_t CLOCKS_PER_CLICK = 24;
constexpr std::uint8_t THIRTY_SECONDS_PER_QUARTER = 8;
// The largest delta time a variable-length quantity of 4 bytes holds; a
// longer wait is split by empty text events.
constexpr std::uint64_t MAX_DELTA = 0x0FFFFFFF;

// The most bytes a variable-length quantity here takes: 5 groups of 7 bits
// hold any length of 32 bits.
constexpr std::size_t MAX_QUANTITY_SIZE = 5;

void put_be(Bytes& out, std::uint64_t value, unsigned size) {
    for (unsigned i = size; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Writes value at out as a variable-length quantity; returns where it ends.
std::uint8_t* put_quantity(std::uint8_t* out, std::uint64_t value) {
    if (value < 0x80) {  // most delta times
        *out = static_cast<std::uint8_t>(value);
        return out + 1;
    }
    std::uint8_t groups[MAX_QUANTITY_SIZE];
    unsigned count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count-- > 0) {
        *out++ = static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0));
    }
    return out;
}

// Room is added to a chunk's bytes this much at a time beyond what an event
// asks for (the vector's own growth is geometric).
constexpr std::size_t ROOM_STEP = std::size_t{1} << 16;

// The events of one chunk, each after its delta time, appended to bytes:
// each event asks for room once and is written there.
class ChunkWriter {
public:
    explicit ChunkWriter(Bytes& bytes)
        : bytes_(bytes), start_(bytes.size()), at_(bytes.data() + bytes.size()), end_(at_) {
        wrote(std::copy(TRACK_CHUNK_START.begin(), TRACK_CHUNK_START.end(), room(CHUNK_HEADER_SIZE)));
    }

    void meta(std::uint64_t tick, std::uint8_t type, const std::uint8_t* data, std::size_t size) {
        std::uint8_t* out = event(tick, 2 + MAX_QUANTITY_SIZE + size);
        running_ = 0;
        *out++ = META;
        *out++ = type;
        out = put_quantity(out, size);
        wrote(std::copy(data, data + size, out));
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
        std::uint8_t* out = event(tick, 1 + MAX_QUANTITY_SIZE + size);
        running_ = 0;
        *out++ = SYSEX;
        out = put_quantity(out, size - 1);
        wrote(std::copy(message + 1, message + size, out));
    }

    // A channel message of size bytes (2 or 3): status, data1 and data2,
    // the status left out where it is the running status (meta and system
    // exclusive events end it).
    [[gnu::always_inline]] void channel(std::uint64_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                        std::size_t size) {
        std::uint8_t* out = event(tick, 3);
        const bool running = status == running_;
        running_ = status;
        out[0] = status;
        out += running ? 0 : 1;
        out[0] = data1;
        out[1] = data2;  // within the room asked for, beyond the event where size is 2
        wrote(out + size - 1);
    }

    std::uint64_t now() const { return now_; }

    // The chunk's end: its end-of-track event, and its length filled in.
    void finish(std::uint64_t end_tick) {
        meta(end_tick, META_END_OF_TRACK, {});
        const std::size_t used = used_bytes();
        const std::uint64_t length = used - start_ - CHUNK_HEADER_SIZE;
        for (std::size_t i = 0; i < 4; ++i) {
            bytes_[start_ + CHUNK_HEADER_SIZE - 1 - i] = static_cast<std::uint8_t>(length >> (8 * i));
        }
        bytes_.resize(used);
    }

private:
    // Room for size more bytes after those written.
    [[gnu::always_inline]] std::uint8_t* room(std::size_t size) {
        if (static_cast<std::size_t>(end_ - at_) < size) {
            grow(size);
        }
        return at_;
    }

    void grow(std::size_t size) {
        const std::size_t used = used_bytes();
        bytes_.resize(used + size + ROOM_STEP);
        at_ = bytes_.data() + used;
        end_ = bytes_.data() + bytes_.size();
    }

    std::size_t used_bytes() const { return static_cast<std::size_t>(at_ - bytes_.data()); }

    void wrote(std::uint8_t* end) { at_ = end; }

    // The delta time to an event at tick; returns where the event's size
    // bytes go. Kept short, as every event passes here.
    [[gnu::always_inline]] std::uint8_t* event(std::uint64_t tick, std::size_t size) {
        tick = std::max(tick, now_);
        if (tick - now_ > MAX_DELTA) {
            wait_until(tick);
        }
        std::uint8_t* out = put_quantity(room(MAX_QUANTITY_SIZE + size), tick - now_);
        now_ = tick;
        return out;
    }

    // A wait longer than one delta time holds, split by empty text events.
    void wait_until(std::uint64_t tick) {
        while (tick - now_ > MAX_DELTA) {
            std::uint8_t* out = put_quantity(room(MAX_QUANTITY_SIZE + 3), MAX_DELTA);
            *out++ = META;
            *out++ = META_TEXT;
            *out++ = 0;
            wrote(out);
            running_ = 0;
            now_ += MAX_DELTA;
        }
    }

    Bytes& bytes_;
    std::size_t start_ = 0;
    // Where the next event goes, and the end of the room the bytes have.
    std::uint8_t* at_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::uint64_t now_ = 0;
    std::uint8_t running_ = 0;  // the running status, 0 for none
};

// A text of the song as the MIDI file writes it.
std::string written_text(const std::string& stored, TextEncoding text) {
    return text == TextEncoding::utf8 ? swaygen::text::song_text_as_utf8(stored) : stored;
}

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

bool is_silent(const PlayedMessage& m) {
    return m.kind == MessageKind::note && m.data2 == 0;  // a note-on of velocity 0 means note-off
}

// The messages of a track that has the marks of an endless loop's start, in
// the order they are written: by tick, the marks first at their tick, the
// rest as played.
void sorted_order(const PlayedTrack& track, std::vector<std::uint32_t>& order) {
    order.clear();
    for (std::size_t i = 0; i < track.messages.size(); ++i) {
        if (!is_silent(track.messages[i])) {
            order.push_back(static_cast<std::uint32_t>(i));
        }
    }
    std::stable_sort(order.begin(), order.end(), [&track](std::uint32_t a, std::uint32_t b) {
        const PlayedMessage& x = track.messages[a];
        const PlayedMessage& y = track.messages[b];
        return x.tick != y.tick ? x.tick < y.tick : x.leads && !y.leads;
    });
}

// Writes a track's events after its name: each message, the note-off of
// each note, and the port wherever it changes.
class TrackWriter {
public:
    TrackWriter(const PlayedTrack& track, TextEncoding text, ChunkWriter& chunk) : track_(track), text_(text), chunk_(chunk) {
        if (track.plays && track.setup.channel != NO_DEVICE) {
            port_ = port_of(static_cast<std::uint8_t>(track.setup.channel));
            chunk_.meta(0, META_PORT, {static_cast<std::uint8_t>(port_)});
        }
    }

    void message(const PlayedMessage& m) {
        const std::uint8_t* data = track_.data.data() + m.data_offset;
        switch (m.kind) {
        case MessageKind::note:
            port_at(m.tick, m.channel);
            chunk_.channel(m.tick, static_cast<std::uint8_t>(NOTE_ON | low(m.channel)), m.data1, m.data2, 3);
            break;
        case MessageKind::channel:
            port_at(m.tick, m.channel);
            chunk_.channel(m.tick, m.status, m.data1, m.data2, m.size);
            break;
        case MessageKind::sysex:
            port_at(m.tick, m.channel);
            chunk_.sysex(m.tick, data, m.data_size);
            break;
        case MessageKind::text:
            text_message(m.tick, data, m.data_size);
            break;
        case MessageKind::marker:
            chunk_.meta(m.tick, META_MARKER, data, m.data_size);
            break;
        }
        wrote_ = true;
    }

    void note_off(const NoteEnd& note) {
        port_at(note.tick, note.channel());
        chunk_.channel(note.tick, static_cast<std::uint8_t>(NOTE_ON | low(note.channel())), note.key(), NOTE_OFF_VELOCITY, 3);
    }

    // The tick the chunk ends at: its last event's or the track's end, 0
    // for a track that wrote nothing.
    std::uint64_t end_tick() const { return wrote_ ? std::max(chunk_.now(), track_.end_tick) : 0; }
    // Whether it wrote more than the track's name and port.
    bool wrote() const { return wrote_; }

private:
    static std::uint8_t low(std::uint8_t channel) { return static_cast<std::uint8_t>(channel % CHANNELS_PER_PORT); }

    void text_message(std::uint64_t tick, const std::uint8_t* data, std::size_t size) {
        if (text_ == TextEncoding::shift_jis) {
            chunk_.meta(tick, META_TEXT, data, size);
        } else {
            chunk_.meta(tick, META_TEXT, written_text(std::string(data, data + size), text_));
        }
    }

    void port_at(std::uint64_t tick, std::uint8_t channel) {
        if (port_of(channel) != port_) {
            port_ = port_of(channel);
            chunk_.meta(tick, META_PORT, {static_cast<std::uint8_t>(port_)});
        }
    }

    const PlayedTrack& track_;
    TextEncoding text_;
    ChunkWriter& chunk_;
    int port_ = -1;
    bool wrote_ = false;
};

// The notes written and not yet ended, kept sorted, the first to end (then
// the first played) last: a track sounds few at once (at most one per
// channel and key), so an insertion moves few.
class SoundingNotes {
public:
    explicit SoundingNotes(std::vector<NoteEnd>& notes) : notes_(notes) { notes_.clear(); }

    // Writes the note-off of every note that ends by tick.
    void end_until(std::uint64_t tick, TrackWriter& writer) {
        while (!notes_.empty() && notes_.back().tick <= tick) {
            writer.note_off(notes_.back());
            notes_.pop_back();
        }
    }

    // Looked for from the latest end on: a note struck most often ends
    // after those sounding.
    void add(const NoteEnd& note) {
        auto at = notes_.begin();
        while (at != notes_.end() && !later(note, *at)) {
            ++at;
        }
        notes_.insert(at, note);
    }

    // The note of a message, still sounding, ends at end instead.
    void move_end(std::uint32_t message, std::uint64_t end) {
        const auto note = std::find_if(notes_.begin(), notes_.end(),
                                       [message](const NoteEnd& n) { return n.note >> 16 == message; });
        if (note == notes_.end()) {
            return;
        }
        NoteEnd moved = *note;
        moved.tick = end;
        notes_.erase(note);
        add(moved);
    }

private:
    static bool later(const NoteEnd& a, const NoteEnd& b) { return a.tick != b.tick ? a.tick > b.tick : a.note > b.note; }

    std::vector<NoteEnd>& notes_;
};

// Writes one message in its place: the note-offs due before it, then it.
[[gnu::always_inline]] inline void place(const PlayedMessage& m, std::uint32_t index, SoundingNotes& sounding,
                                         TrackWriter& writer) {
    sounding.end_until(m.tick, writer);
    writer.message(m);
    if (m.kind == MessageKind::note) {
        sounding.add(NoteEnd{m.end, index, m.channel, m.data1});
    }
}

// Hands a track's messages to writer in the order they are written, each
// note's note-off at its end, before anything that starts there. Messages
// are played in tick order but for the marks of an endless loop's start,
// which come when the loop's end is reached: only a track with endless loops
// is sorted.
void in_written_order(const PlayedTrack& track, ChunkRoom& room, TrackWriter& writer) {
    SoundingNotes sounding(room.sounding);
    if (track.endless_loops.empty()) {
        for (std::size_t i = 0; i < track.messages.size(); ++i) {
            if (!is_silent(track.messages[i])) {
                place(track.messages[i], static_cast<std::uint32_t>(i), sounding, writer);
            }
        }
    } else {
        sorted_order(track, room.order);
        for (const std::uint32_t index : room.order) {
            place(track.messages[index], index, sounding, writer);
        }
    }
    sounding.end_until(std::numeric_limits<std::uint64_t>::max(), writer);
}

// A track's chunk written as the track plays: begun with its first message
// (when the track's setup is known), or at its end.
class ChunkAsPlayed final : public MessageSink {
public:
    ChunkAsPlayed(TextEncoding text, ChunkRoom& room, Bytes& out) : text_(text), sounding_(room.sounding), out_(out) {}

    void message(const PlayedTrack& track, const PlayedMessage& m, std::uint32_t index) override {
        if (!is_silent(m)) {
            place(m, index, sounding_, begun(track));
        }
    }

    void note_end(std::uint32_t index, std::uint64_t end) override { sounding_.move_end(index, end); }

    bool finish(const PlayedTrack& track) {
        TrackWriter& writer = begun(track);
        sounding_.end_until(std::numeric_limits<std::uint64_t>::max(), writer);
        chunk_->finish(writer.end_tick());
        return writer.wrote();
    }

private:
    TrackWriter& begun(const PlayedTrack& track) {
        if (!writer_) {
            chunk_.emplace(out_);
            chunk_->meta(0, META_NAME, written_text(track.setup.name, text_));
            writer_.emplace(track, text_, *chunk_);
        }
        return *writer_;
    }

    TextEncoding text_;
    SoundingNotes sounding_;
    Bytes& out_;
    std::optional<ChunkWriter> chunk_;
    std::optional<TrackWriter> writer_;
};

}  // namespace

Bytes smf_header(unsigned track_chunks, unsigned ticks_per_quarter) {
    Bytes header(HEADER_TYPE, HEADER_TYPE + 4);
    put_be(header, HEADER_LENGTH, 4);
    put_be(header, FORMAT_1, 2);
    put_be(header, track_chunks, 2);
    put_be(header, ticks_per_quarter, 2);
    return header;
}

Bytes conductor_chunk(const Conductor& conductor, TextEncoding text) {
    Bytes bytes;
    ChunkWriter chunk(bytes);
    const SongSetup& song = conductor.song;
    if (!song.title.empty()) {
        chunk.meta(0, META_NAME, written_text(song.title, text));
    }
    for (const std::string& line : song.comment_lines) {
        chunk.meta(0, META_TEXT, written_text(line, text));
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
    chunk.finish(conductor.end_tick);
    return bytes;
}

bool track_chunk_as_played(PlayedTrack& track, TextEncoding text, ChunkRoom& room, Bytes& out,
                           const std::function<void(MessageSink&)>& play) {
    ChunkAsPlayed chunk(text, room, out);
    play(chunk);
    return chunk.finish(track);
}

bool track_chunk(const PlayedTrack& track, TextEncoding text, ChunkRoom& room, Bytes& out) {
    ChunkWriter chunk(out);
    chunk.meta(0, META_NAME, written_text(track.setup.name, text));
    TrackWriter writer(track, text, chunk);
    in_written_order(track, room, writer);
    chunk.finish(writer.end_tick());
    return writer.wrote();
}

}  // namespace swaygen::play
