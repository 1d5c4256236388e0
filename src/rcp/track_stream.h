// Moving an RCP/R36 or G36/G18 file from input to output, one track at a
// time, front to back. These functions report what went wrong as a FileFailure and print
// nothing; the run sequence turns a failure into a message.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "rcp/layout.h"

namespace swaygen {

enum class FileFailure {
    none,
    cannot_open,
    read_failure,
    not_rcp,
    write_failure,
    too_large,
    // More tracks than a MIDI file holds chunks for (the player's alone).
    too_many_tracks,
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open file; closed when it goes out of scope, on every path.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// An output file and the buffer its stream writes through where the platform
// gives it one of its own (platform::write_buffer_size). The members end in
// reverse order: the stream is closed before its buffer goes.
struct OutputFile {
    std::unique_ptr<char[]> buffer;
    FileHandle file;
};

FileHandle open_input(const std::string& name);
// Creates or truncates the file; file is null when it cannot be opened or the
// user may not write it (platform::may_write: a read-only file is refused
// also where permissions do not bind the user).
OutputFile open_output(const std::string& name);

// Reads the 1414 bytes of an RCP header; when they begin with the G36 magic,
// the rest of the G36 header too. read_failure when fewer bytes than the
// header's can be read (the RCP size is read first), not_rcp when neither
// magic matches.
FileFailure read_file_header(std::FILE* input, FileHeader& header);
// Whether the next bytes of input are either format's magic; reads as many
// bytes as the longer magic has, or what is left when fewer.
bool begins_as_song(std::FILE* input);
// Writes the header as read, in its format's size.
FileFailure write_file_header(std::FILE* output, const FileHeader& header);
// The stored track count (RCP: 1 byte at 486, G36: 2 bytes at 0x208); a
// stored 0 means 18.
unsigned track_count(const FileHeader& header);

// Reads the next track header and its events into track. too_large when the
// size field announces more than MAX_EVENT_BYTES of events (a size below 44
// wraps around to such a count); checked before any event byte is read.
FileFailure read_track(std::FILE* input, TrackBuffer& track);
FileFailure write_track(std::FILE* output, const TrackBuffer& track);

// The same for a G36 track: too_large above G36_MAX_EVENT_BYTES (a size below
// 46 wraps around in 32-bit arithmetic to such a count). The event bytes are
// read into a buffer that grows only as the bytes arrive.
FileFailure read_track(std::FILE* input, G36TrackBuffer& track);
FileFailure write_track(std::FILE* output, const G36TrackBuffer& track);

// Flushes and closes the output; write_failure when that fails.
FileFailure close_output(OutputFile output);

}  // namespace swaygen
