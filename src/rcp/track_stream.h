// Moving an RCP/R36 file from input to output, one track at a time, front to
// back. These functions report what went wrong as a FileFailure and print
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
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open file; closed when it goes out of scope, on every path.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle open_input(const std::string& name);
// Creates or truncates the file.
FileHandle open_output(const std::string& name);

// read_failure when fewer than 1414 bytes can be read, then not_rcp when the
// magic differs.
FileFailure read_file_header(std::FILE* input, FileHeader& header);
FileFailure write_file_header(std::FILE* output, const FileHeader& header);
unsigned track_count(const FileHeader& header);

// Reads the next track header and its events into track. too_large when the
// size field announces more than MAX_EVENT_BYTES of events (a size below 44
// wraps around to such a count); checked before any event byte is read.
FileFailure read_track(std::FILE* input, TrackBuffer& track);
FileFailure write_track(std::FILE* output, const TrackBuffer& track);

// Flushes and closes the output; write_failure when that fails.
FileFailure close_output(FileHandle output);

}  // namespace swaygen
