/*
 * Carries a run from its arguments to its exit status. run_midi prepares both text streams, reads
 * the command line and either answers at once or hands the command to write, which opens the song,
 * refuses it as its own output, converts it and reports. Failures travel as FileFailure values
 * until write turns them into a message, and every path ends in finish.
 */
#include "midi/midi.h"

#include "midi/command_line.h"
#include "midi/midi_text.h"
#include "platform/platform.h"
#include "play/song_to_midi.h"
#include "rcp/track_stream.h"

#ifndef SWAYGEN_VERSION
#error "SWAYGEN_VERSION is the version the build gives"
#endif

namespace swaygen::midi {

namespace {

// Flushes before the status is returned, so the message has left the stream's buffer by the time
// the caller acts on the status.
int finish(std::ostream& stream, const text::Text& message, int status) {
    stream << message;
    stream.flush();
    return status;
}

// "-" stands for standard output here, so it is not compared as a file name.
bool is_song_itself(const MidiCommand& command) {
    return command.output != STANDARD_OUTPUT &&
           platform::same_file(command.song, command.output);
}

// The song read and written to the MIDI file: none, the song's problem, or
// write_failure when the MIDI file was not written.
FileFailure convert(const MidiCommand& command, std::FILE* input, std::FILE* standard_output,
                    play::MidiSummary& summary) {
    const play::MidiOptions options{command.loops};
    if (command.output == STANDARD_OUTPUT) {
        const FileFailure failure = play::write_midi(input, standard_output, options, summary);
        // Written bytes may still sit in the stdio buffer, and an error such as a full disk can
        // first show when they are flushed; without this check the run would report success.
        if (failure == FileFailure::none && std::fflush(standard_output) != 0) {
            return FileFailure::write_failure;
        }
        return failure;
    }
    // Set inside the callback, because write_whole_file itself tells only whether the file was
    // written.
    FileFailure failure = FileFailure::none;
    const bool written = platform::write_whole_file(command.output, [&](std::FILE* file) {
        failure = play::write_midi(input, file, options, summary);
        return failure == FileFailure::none;
    });
    // The song's own failure takes precedence. If none was recorded but the file was not written,
    // the fault lies with the output, even when the callback never ran.
    return failure == FileFailure::none && !written ? FileFailure::write_failure : failure;
}

// The song named as its own output (song.mid with no MIDI file given, say):
// a file that does not begin as a song, however short, is refused as none; a
// song as the same file.
text::Text itself_as_output(std::FILE* input, const std::string& song) {
    return begins_as_song(input) ? text::same_file(song) : text::read_problem(FileFailure::not_rcp, song);
}

int write(const MidiCommand& command, const MidiStreams& streams) {
    const FileHandle input = open_input(command.song);
    if (!input) {
        return finish(streams.err, text::read_problem(FileFailure::cannot_open, command.song), MIDI_TROUBLE);
    }
    // Comes after the open, so a song that cannot be opened is reported as that, and before
    // convert, which would write to the very file being read.
    if (is_song_itself(command)) {
        return finish(streams.err, itself_as_output(input.get(), command.song), MIDI_TROUBLE);
    }
    play::MidiSummary summary;
    const FileFailure failure = convert(command, input.get(), streams.standard_output, summary);
    // Only this failure concerns the output and names it; the others name the song.
    if (failure == FileFailure::write_failure) {
        return finish(streams.err, text::not_written(command.output), MIDI_TROUBLE);
    }
    if (failure != FileFailure::none) {
        return finish(streams.err, text::read_problem(failure, command.song), MIDI_TROUBLE);
    }
    // With "-" the MIDI bytes occupy standard output, so the summary must go elsewhere or it would
    // end up among them.
    std::ostream& out = command.output == STANDARD_OUTPUT ? streams.err : streams.out;
    return finish(out, text::summary(command, summary), MIDI_WRITTEN);
}

}  // namespace

int run_midi(const std::vector<std::string>& args, const MidiStreams& streams, const CharsetChoice& charsets,
             const LanguageChoice& language) {
    // Both streams are set up before anything is checked, since even the messages about a bad
    // character set or language are written through them. Those two checks precede the arguments,
    // so they also stop --help and --version.
    swaygen::text::set_charset(streams.out, charsets.output);
    swaygen::text::set_charset(streams.err, charsets.error);
    swaygen::text::set_language(streams.out, language.language);
    swaygen::text::set_language(streams.err, language.language);
    if (charsets.bad) {
        return finish(streams.err, text::bad_charset(), MIDI_TROUBLE);
    }
    if (language.bad) {
        return finish(streams.err, text::bad_language(), MIDI_TROUBLE);
    }
    const CommandLine line = read_command_line(args);
    switch (line.action) {
    case Action::help:
        return finish(streams.out, text::usage(), MIDI_WRITTEN);
    case Action::version:
        return finish(streams.out, text::version(SWAYGEN_VERSION), MIDI_WRITTEN);
    case Action::bad_command_line:
        return finish(streams.err, text::bad_command_line(line), MIDI_TROUBLE);
    case Action::write:
        break;
    }
    return write(line.command, streams);
}

}  // namespace swaygen::midi
