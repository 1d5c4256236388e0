/*
 * Parses a Standard MIDI File held in memory into a Song and throws SmfError at the first thing it
 * cannot accept. read_smf checks the header and steps from chunk to chunk; TrackReader turns each
 * track into events at absolute ticks. Those events are used twice: collect_notes pairs them into
 * notes, and their bytes are kept as the track's messages. Reading is strict about where a track
 * ends, because that check also decides between the two possible lengths of a time signature.
 */
#include "smf_reader.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace swaygen::smf {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t CHUNK_HEADER_SIZE = 8;
constexpr std::size_t MIN_HEADER_LENGTH = 6;
constexpr std::uint8_t META = 0xFF;
constexpr std::uint8_t SYSEX = 0xF0;
constexpr std::uint8_t SYSEX_CONTINUATION = 0xF7;
constexpr std::uint8_t END_OF_TRACK = 0x2F;
constexpr std::uint8_t TIME_SIGNATURE = 0x58;
constexpr std::size_t TIME_SIGNATURE_SIZE = 4;
constexpr std::size_t SHORT_TIME_SIGNATURE_SIZE = 2;
constexpr std::uint8_t NOTE_OFF = 0x80;
constexpr std::uint8_t NOTE_ON = 0x90;
constexpr std::uint8_t PROGRAM_CHANGE = 0xC0;
constexpr std::uint8_t CHANNEL_PRESSURE = 0xD0;

// Big-endian, with size at most 4 so that the value fits: bytes 01 E0 give 480.
std::uint32_t load_be(const Bytes& bytes, std::size_t offset, std::size_t size) {
    if (offset + size > bytes.size()) {
        throw SmfError("file ends inside a chunk header");
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

// A channel voice event at its absolute tick; or, with status 0, a meta or
// system exclusive event, whose bytes are in message.
struct ChannelEvent {
    long time = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    Bytes message;
};

// Reads one track chunk's events from pos to end. The chunk must close with
// an end-of-track meta event as its last bytes.
class TrackReader {
public:
    // end is the offset just past the track, and the caller must have checked that it lies within
    // bytes, which are referenced and not copied.
    TrackReader(const Bytes& bytes, std::size_t end) : bytes_(bytes), end_(end) {}

    // Also called by read_either to resume in mid-track, which is why the time and running status
    // are passed in. Each call returns the events from pos to the end of the track.
    std::vector<ChannelEvent> read(std::size_t pos, long time, std::uint8_t running_status) const {
        std::vector<ChannelEvent> events;
        while (true) {
            time += static_cast<long>(quantity(pos));
            // Looks at the byte without moving past it: under running status it is already the
            // first data byte and is read again by data().
            const std::uint8_t lead = byte(pos);
            if (lead == META) {
                const std::uint8_t type = byte(pos + 1);
                pos += 2;
                const std::size_t length = quantity(pos);
                if (pos + length > end_) {
                    throw SmfError("meta event runs past the end of its track");
                }
                if (type == END_OF_TRACK) {
                    // pos must land exactly on the end. This exposes a track read out of step,
                    // such as after a wrong guess at a time signature's length.
                    if (length != 0 || pos != end_) {
                        throw SmfError("end of track is not the track's last event");
                    }
                    events.push_back(ChannelEvent{time, 0, 0, 0, {META, END_OF_TRACK}});
                    return events;
                }
                // A declared length of 4 may be followed by only two bytes, so the rest of the
                // track is handed to read_either and this call ends with its result.
                if (type == TIME_SIGNATURE && length == TIME_SIGNATURE_SIZE) {
                    append(events, read_either(pos, time, running_status));
                    return events;
                }
                events.push_back(ChannelEvent{time, 0, 0, 0, with_data({META, type}, pos, length)});
                pos += length;
            } else if (lead == SYSEX || lead == SYSEX_CONTINUATION) {
                ++pos;
                const std::size_t length = quantity(pos);
                if (pos + length > end_) {
                    throw SmfError("system exclusive event runs past the end of its track");
                }
                events.push_back(ChannelEvent{time, 0, 0, 0, with_data({lead}, pos, length)});
                pos += length;
            } else {
                if (lead >= 0x80) {
                    if (lead >= 0xF0) {
                        throw SmfError("system message " + std::to_string(lead) + " in a track");
                    }
                    // Meta and system exclusive events leave the running status untouched, so a
                    // channel event after them may still omit its status byte.
                    running_status = lead;
                    ++pos;
                } else if (running_status == 0) {
                    throw SmfError("data byte with no running status");
                }
                ChannelEvent event{time, running_status, data(pos), 0, {}};
                const std::uint8_t kind = running_status & 0xF0;
                // The status is stored even where the file left it out, so each message is
                // complete by itself.
                event.message = {running_status, event.data1};
                if (kind != PROGRAM_CHANGE && kind != CHANNEL_PRESSURE) {
                    event.data2 = data(pos);
                    event.message.push_back(event.data2);
                }
                events.push_back(event);
            }
        }
    }

private:
    // The rest of the track after a time signature whose data starts at pos:
    // the standard reading first, TiMidity++'s two-byte form when that fails.
    std::vector<ChannelEvent> read_either(std::size_t pos, long time, std::uint8_t running_status) const {
        // Each try reads the whole remaining track, as a wrong size may show up only much later.
        // Events of a failed try are dropped with its local vector, and pos, time and
        // running_status are unchanged for the next one. If the short form fails too, its error is
        // passed on.
        for (const std::size_t size : {TIME_SIGNATURE_SIZE, SHORT_TIME_SIGNATURE_SIZE}) {
            try {
                std::vector<ChannelEvent> events{ChannelEvent{time, 0, 0, 0, with_data({META, TIME_SIGNATURE}, pos, size)}};
                append(events, read(pos + size, time, running_status));
                return events;
            } catch (const SmfError&) {
                if (size == SHORT_TIME_SIGNATURE_SIZE) {
                    throw;
                }
            }
        }
        throw SmfError("unreadable time signature");
    }

    // Does no bounds check: pos + length must already be known to lie within the track.
    Bytes with_data(Bytes lead, std::size_t pos, std::size_t length) const {
        lead.insert(lead.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(pos),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(pos + length));
        return lead;
    }

    static void append(std::vector<ChannelEvent>& events, const std::vector<ChannelEvent>& more) {
        events.insert(events.end(), more.begin(), more.end());
    }

    // Checks against the end of the track, not of the file, so an event cannot run into the next
    // chunk.
    std::uint8_t byte(std::size_t pos) const {
        if (pos >= end_) {
            throw SmfError("track ends inside an event");
        }
        return bytes_[pos];
    }

    std::uint8_t data(std::size_t& pos) const {
        const std::uint8_t value = byte(pos++);
        if (value >= 0x80) {
            throw SmfError("status byte where a data byte belongs");
        }
        return value;
    }

    // A variable-length quantity of at most 4 bytes.
    std::size_t quantity(std::size_t& pos) const {
        // Seven bits per byte, highest first, with the top bit set on all but the last: 81 48
        // gives 1 * 128 + 72 = 200.
        std::size_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte(pos++);
            value = (value << 7) | (b & 0x7Fu);
            if (b < 0x80) {
                return value;
            }
        }
        throw SmfError("variable-length quantity longer than 4 bytes");
    }

    const Bytes& bytes_;
    std::size_t end_;
};

// Pairs note-ons with note-offs of the same channel and key, first in first out.
void collect_notes(const std::vector<ChannelEvent>& events, unsigned track, Song& song) {
    // Keyed by channel and key; each queue holds the start tick and velocity of notes still open,
    // oldest first.
    std::map<std::pair<unsigned, unsigned>, std::deque<std::pair<long, unsigned>>> sounding;
    for (const ChannelEvent& event : events) {
        if (event.status == 0) {
            continue;
        }
        const unsigned kind = event.status & 0xF0u;
        if (kind != NOTE_ON && kind != NOTE_OFF) {
            continue;
        }
        const std::pair<unsigned, unsigned> voice{event.status & 0x0Fu, event.data1};
        // A note-on with velocity 0 counts as a note-off and falls through to the pairing below.
        if (kind == NOTE_ON && event.data2 > 0) {
            sounding[voice].emplace_back(event.time, event.data2);
            continue;
        }
        auto& open = sounding[voice];
        if (open.empty()) {
            ++song.stray_note_offs;
            continue;
        }
        song.notes.push_back(Note{track, voice.first, voice.second, open.front().second, open.front().first, event.time});
        open.pop_front();
    }
    // Whatever is still queued never got a note-off; it is counted but does not become a note.
    for (const auto& [voice, open] : sounding) {
        song.unterminated_notes += static_cast<unsigned>(open.size());
    }
}

}  // namespace

Song read_smf(const Bytes& bytes) {
    if (load_be(bytes, 0, 4) != 0x4D546864u) {  // "MThd"
        throw SmfError("no MThd chunk at the start");
    }
    const std::uint32_t header_length = load_be(bytes, 4, 4);
    if (header_length < MIN_HEADER_LENGTH) {
        throw SmfError("MThd chunk shorter than 6 bytes");
    }
    Song song;
    song.format = load_be(bytes, 8, 2);
    const std::uint32_t track_count = load_be(bytes, 10, 2);
    song.division = load_be(bytes, 12, 2);
    if (song.format > 1) {
        throw SmfError("format " + std::to_string(song.format) + " is not read");
    }
    // A set top bit means the division is in SMPTE frames rather than ticks per quarter note.
    if ((song.division & 0x8000u) != 0 || song.division == 0) {
        throw SmfError("time division is not in ticks per quarter note");
    }
    // Uses the stated length, so a header longer than 6 bytes is skipped in full.
    std::size_t pos = CHUNK_HEADER_SIZE + header_length;
    unsigned track = 0;
    // Only track chunks count. If the file holds fewer than the header states, load_be throws at
    // its end; bytes after the last stated track are not looked at.
    while (track < track_count) {
        const std::uint32_t type = load_be(bytes, pos, 4);
        const std::size_t length = load_be(bytes, pos + 4, 4);
        const std::size_t begin = pos + CHUNK_HEADER_SIZE;
        const std::size_t end = begin + length;
        if (end > bytes.size()) {
            throw SmfError("chunk runs past the end of the file");
        }
        if (type == 0x4D54726Bu) {  // "MTrk"; chunks of other types are passed over
            // Tick and running status start from 0 in each track, so nothing carries over from the
            // one before.
            const std::vector<ChannelEvent> events = TrackReader(bytes, end).read(begin, 0, 0);
            collect_notes(events, track, song);
            std::vector<Message>& messages = song.tracks.emplace_back();
            for (const ChannelEvent& event : events) {
                messages.push_back(Message{event.time, event.message});
            }
            ++track;
        }
        pos = end;
    }
    // Notes were gathered track by track. Comparing all six values leaves ties only between
    // identical notes, so the order is the same on each run.
    std::sort(song.notes.begin(), song.notes.end(), [](const Note& a, const Note& b) {
        return std::tie(a.start, a.channel, a.key, a.end, a.track, a.velocity) <
               std::tie(b.start, b.channel, b.key, b.end, b.track, b.velocity);
    });
    return song;
}

}  // namespace swaygen::smf
