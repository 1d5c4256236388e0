// A song to listen to, read from its Standard MIDI File: its length, its
// time at the tempo map, its measures at its time signatures, and its notes
// in played seconds (for the view).
import { BasicMIDI } from 'spessasynth_core';

const NOTE_ON = 0x90;
const NOTE_OFF = 0x80;
const TIME_SIGNATURE = 0x58;

function timeSignatures(midi) {
  const changes = [];
  for (const track of midi.tracks) {
    for (const event of track.events) {
      if (event.statusByte === TIME_SIGNATURE && event.data.length >= 2) {
        changes.push({ tick: event.ticks, numerator: event.data[0] || 4, denominator: 2 ** event.data[1] });
      }
    }
  }
  changes.sort((a, b) => a.tick - b.tick);
  if (changes.length === 0 || changes[0].tick > 0) changes.unshift({ tick: 0, numerator: 4, denominator: 4 });
  // Each change starts a measure: its first measure's number (0-based).
  let measure = 0;
  for (let i = 0; i < changes.length; ++i) {
    changes[i].ticksPerMeasure = Math.max(1, Math.round((midi.timeDivision * 4 * changes[i].numerator) / changes[i].denominator));
    changes[i].firstMeasure = measure;
    if (i + 1 < changes.length) measure += Math.ceil((changes[i + 1].tick - changes[i].tick) / changes[i].ticksPerMeasure);
  }
  return changes;
}

// Notes of every track as {start, end (seconds), key, velocity, track, channel}.
function notesOf(midi) {
  const notes = [];
  midi.tracks.forEach((track, trackIndex) => {
    const sounding = new Map();
    for (const event of track.events) {
      const kind = event.statusByte & 0xf0;
      if (kind !== NOTE_ON && kind !== NOTE_OFF) continue;
      const channel = event.statusByte & 0x0f;
      const id = channel * 128 + event.data[0];
      if (kind === NOTE_ON && event.data[1] > 0) {
        if (!sounding.has(id)) sounding.set(id, []);
        sounding.get(id).push({ tick: event.ticks, velocity: event.data[1] });
      } else {
        const started = sounding.get(id)?.shift();
        if (started) {
          notes.push({
            start: midi.midiTicksToSeconds(started.tick), end: midi.midiTicksToSeconds(event.ticks),
            key: event.data[0], velocity: started.velocity, track: trackIndex, channel,
          });
        }
      }
    }
  });
  notes.sort((a, b) => a.start - b.start);
  return notes;
}

const CONTROL_CHANGE = 0xb0;
const SYSEX = 0xf0;
// The controllers that send a channel to the reverb, the chorus and the delay.
const EFFECT_SENDS = new Set([91, 93, 94]);

// Whether the song may send anything to the synthesizer's effects: a send
// controller above 0, or any SysEx (which may set sends or assign an
// insertion effect).
export function sendsToEffects(midi) {
  return midi.tracks.some((track) => track.events.some((event) => event.statusByte === SYSEX
    || ((event.statusByte & 0xf0) === CONTROL_CHANGE && EFFECT_SENDS.has(event.data[0]) && event.data[1] > 0)));
}

const u16 = (bytes, at) => (bytes[at] << 8) | bytes[at + 1];
const u32 = (value) => [value >>> 24, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];

function variableLength(value) {
  const bytes = [value & 0x7f];
  for (let rest = value >>> 7; rest > 0; rest >>>= 7) bytes.unshift(0x80 | (rest & 0x7f));
  return bytes;
}

const MARKER = 0x06;
const marker = (delta, text) => [...variableLength(delta), 0xff, MARKER, text.length, ...[...text].map((c) => c.charCodeAt(0))];
// The header's fields: its format and its number of tracks.
const FORMAT_AT = 8;
const TRACKS_AT = 10;

// The song's file with a track of its own added that marks its start and
// the given time as its loop (the markers spessasynth's sequencer loops
// by), so that two songs of different lengths loop at the same place. The
// track goes last, after any loop points of the song's own; a one-track
// file becomes a file of several tracks.
export function loopingAt(song, seconds) {
  const bytes = new Uint8Array(song.smf);
  const body = [...marker(0, 'loopStart'), ...marker(song.ticksAt(seconds), 'loopEnd'), 0, 0xff, 0x2f, 0];
  const track = [0x4d, 0x54, 0x72, 0x6b, ...u32(body.length), ...body];
  const looping = new Uint8Array(bytes.length + track.length);
  looping.set(bytes);
  looping.set(track, bytes.length);
  const tracks = u16(bytes, TRACKS_AT) + 1;
  looping.set([0, Math.max(1, u16(bytes, FORMAT_AT)), tracks >>> 8, tracks & 0xff], FORMAT_AT);
  return looping.buffer;
}

export function readSong(smf) {
  const buffer = smf instanceof ArrayBuffer ? smf : smf.slice().buffer;
  const midi = BasicMIDI.fromArrayBuffer(buffer.slice(0));
  const signatures = timeSignatures(midi);
  const song = {
    smf: buffer,
    duration: midi.duration,
    notes: notesOf(midi),
    sendsToEffects: sendsToEffects(midi),
    // The tick at a time in seconds, at the song's last tempo past its end.
    ticksAt: (seconds) => midi.secondsToMIDITicks(seconds),
    // The measure (1-based) at a time in seconds.
    measureAt(seconds) {
      const tick = midi.secondsToMIDITicks(Math.max(0, seconds));
      let at = signatures[0];
      for (const change of signatures) if (change.tick <= tick) at = change;
      return at.firstMeasure + Math.floor((tick - at.tick) / at.ticksPerMeasure) + 1;
    },
    // The start of every measure in seconds, up to the song's end.
    measureStarts() {
      const starts = [];
      const last = midi.secondsToMIDITicks(midi.duration);
      signatures.forEach((change, index) => {
        const end = signatures[index + 1]?.tick ?? last;
        for (let tick = change.tick; tick < end || (tick === change.tick && tick <= end); tick += change.ticksPerMeasure) {
          starts.push(midi.midiTicksToSeconds(tick));
        }
      });
      return starts;
    },
  };
  return song;
}
