// A song played to a MIDI output port through Web MIDI: its messages (the
// song's own SysEx among them) sent ahead of time with the timestamps of
// their times at the tempo map. Pause, Stop, a seek and every switch between
// the songs end with all notes off and all controllers reset on the
// channels the songs use, sent after whatever was already queued. Playing
// from a point sends the state the song has set up by there (midi_state.js),
// at the cable's pace, and the song's own messages after it.
import { pace, stateAt } from './midi_state.js';
import { smfMessages } from './smf_messages.js';

// How far ahead messages are given to the port, and how often.
const AHEAD_MS = 100;
const TICK_MS = 20;
const ALL_NOTES_OFF = 123;
const RESET_ALL_CONTROLLERS = 121;

export class MidiPlayer {
  constructor(port) {
    this.port = port;
    this.songs = {};
    this.side = 'original';
    this.timer = null;
    this.startedAt = 0;  // performance.now() at which position 0 would have been
    this.next = 0;
    this.lastSent = 0;
    this.loop = false;
    this.held = 0;
    this.onEnded = () => {};
  }

  // songs: {original, changed}: songs of song.js (their SMF bytes); changed null for one.
  load(songs) {
    this.stop();
    for (const side of ['original', 'changed']) {
      const song = songs[side] ?? songs.original;
      this.songs[side] = { messages: smfMessages(song.smf), duration: song.duration };
    }
    const channels = new Set();
    for (const { messages } of Object.values(this.songs)) {
      for (const { data } of messages) if (data[0] < 0xf0) channels.add(data[0] & 0x0f);
    }
    this.channels = [...channels].sort((a, b) => a - b);
  }

  get playing() {
    return this.timer !== null;
  }

  get song() {
    return this.songs[this.side];
  }

  // Every channel used: all notes off and all controllers reset, after the
  // messages already given to the port.
  silence() {
    const at = Math.max(performance.now(), this.lastSent + 1);
    for (const channel of this.channels ?? []) {
      this.port.send([0xb0 | channel, ALL_NOTES_OFF, 0], at);
      this.port.send([0xb0 | channel, RESET_ALL_CONTROLLERS, 0], at);
    }
    this.lastSent = at;
  }

  get duration() {
    return Math.max(...Object.values(this.songs).map((song) => song.duration));
  }

  async play() {
    if (!this.playing) this.start(this.time >= this.song.duration - 0.01 ? 0 : this.time);
  }

  setLoop(on) {
    this.loop = on;
  }

  listenTo(side) {
    this.switchTo(side);
  }

  // From position (seconds): the state the song has set up before it, then
  // its messages as their times come, the first once the state is through.
  start(position) {
    const { messages } = this.song;
    const now = Math.max(performance.now(), this.lastSent + 1);
    this.next = messages.findIndex(({ time }) => time >= position);
    if (this.next === -1) this.next = messages.length;
    const state = stateAt(messages, this.next);
    const { times, end } = pace(state, now);
    state.forEach((data, index) => this.port.send(data, times[index]));
    this.startedAt = end - position * 1000;
    this.lastSent = end;
    clearInterval(this.timer);
    this.timer = setInterval(() => this.send(), TICK_MS);
    this.send();
  }

  send() {
    const { messages, duration } = this.song;
    const until = performance.now() + AHEAD_MS;
    while (this.next < messages.length && this.startedAt + messages[this.next].time * 1000 <= until) {
      const at = this.startedAt + messages[this.next].time * 1000;
      this.port.send(messages[this.next].data, at);
      this.lastSent = Math.max(this.lastSent, at);
      ++this.next;
    }
    if (this.next >= messages.length && performance.now() >= this.startedAt + this.end(duration) * 1000) {
      if (this.loop) {
        this.silence();
        this.start(0);
      } else {
        this.stop();
        this.onEnded();
      }
    }
  }

  // Where the song heard ends: with Loop on, both songs loop at the longer
  // one's end, the same place in both, so that a switch keeps the place in
  // every round.
  end(duration) {
    return this.loop ? this.duration : duration;
  }

  get time() {
    return this.playing ? Math.min((performance.now() - this.startedAt) / 1000, this.end(this.song.duration)) : this.held ?? 0;
  }

  pause() {
    if (!this.playing) return;
    this.held = this.time;
    clearInterval(this.timer);
    this.timer = null;
    this.silence();
  }

  stop() {
    const wasPlaying = this.playing;
    clearInterval(this.timer);
    this.timer = null;
    this.held = 0;
    if (wasPlaying) this.silence();
  }

  seek(position) {
    if (this.playing) {
      this.pause();
      this.start(position);
    } else {
      this.held = position;
    }
  }

  switchTo(side) {
    if (side === this.side) return;
    const position = this.time;
    const playing = this.playing;
    this.pause();
    this.side = side;
    if (playing) this.start(position);
    else this.held = position;
  }
}
