// Two songs played in step, the original and the changed one, each by a
// synthesizer and a sequencer of its own in one AudioContext; the one not
// listened to plays silently, so that switching is a change of two gains at
// the same position, with no gap and no note cut short.
import { Sequencer } from 'spessasynth_lib';
import { stateOnPorts } from './midi_state.js';
import { smfMessages } from './smf_messages.js';
import { loopingAt } from './song.js';
import { applySettings, outputStage, settingsFor, shareBank, silence, startSynth, whenSongLoaded } from './synth.js';

// How fast a switch fades one song out and the other in: a time constant in
// seconds (the change is 99% done after five of them, 10 ms).
const SWITCH_TIME_CONSTANT = 0.002;
const SIDES = ['original', 'changed'];
// The synthesizer's channels: port A as 1-16, port B as 17-32.
const CHANNELS_PER_PORT = 16;
const PORTS = 2;

export class SongPlayer {
  constructor() {
    this.context = null;
    this.sides = {};
    this.listening = 'original';
    this.loop = false;
    this.onEnded = () => {};
    // Called when a message of the songs could not be played and was
    // skipped; skipped counts them since the songs were loaded.
    this.onSkipped = () => {};
    this.skipped = 0;
    this.bank = null;
    // The position to show while the sequencers have not yet told where
    // they are: after a seek until they confirm it, and while paused.
    this.held = 0;
    this.seekPending = false;
  }

  // The audio graph: each side's synthesizer into a gain of its own, both
  // through the output stage into an analyser (which the page's tests read)
  // before the speakers.
  async start(bank) {
    if (this.context) return;
    this.context = new AudioContext({ latencyHint: 'interactive' });
    this.output = this.context.createAnalyser();
    this.output.fftSize = 2048;
    this.output.connect(this.context.destination);
    const stage = outputStage(this.context, this.output);
    for (const side of SIDES) {
      const gain = this.context.createGain();
      gain.gain.value = side === this.listening ? 1 : 0;
      gain.connect(stage);
      const synth = await startSynth(this.context, gain, { onSkipped: () => {
        this.skipped += 1;
        this.onSkipped();
      } });
      const sequencer = new Sequencer(synth, { skipToFirstNoteOn: false });
      // Where the two songs end apart, the longer one plays on silently or
      // not: the song has ended when both have.
      sequencer.eventHandler.addEvent('songEnded', 'swaygen-ended', () => {
        if (this.playing) return;
        this.held = this.duration;
        this.onEnded();
      });
      sequencer.eventHandler.addEvent('timeChange', 'swaygen-time', () => {
        if (side !== this.listening) return;
        this.seekPending = false;
        if (this.playing) this.held = null;
      });
      this.sides[side] = { gain, synth, sequencer, song: null };
    }
    await this.useBank(bank);
  }

  // The bank both synthesizers play with, replacing the one they had: read
  // by the first, and shared by the other (a copy of its own only where it
  // cannot be).
  async useBank(bank) {
    const bytes = bank();
    const settings = settingsFor(bytes);
    const [first, ...others] = SIDES.map((side) => this.sides[side]);
    await first.synth.soundBankManager.addSoundBank(bytes, 'main');
    for (const side of others) {
      if (!(await shareBank(first.synth, side.synth, 'main'))) await side.synth.soundBankManager.addSoundBank(bank(), 'main');
    }
    for (const side of [first, ...others]) {
      side.settings = settings;
      if (side.song) applySettings(side.synth, side.settings(side.song));
    }
    this.bank = bank;
  }

  // songs: {original, changed}, each a song of song.js or null (then the
  // other plays on both sides). Both loop at the longer one's end, the same
  // place in both.
  async load(songs) {
    this.pause();
    const chosen = Object.fromEntries(SIDES.map((side) => [side, songs[side] ?? songs.original]));
    const end = Math.max(...Object.values(chosen).map((song) => song.duration));
    const loaded = [];
    for (const side of SIDES) {
      const song = chosen[side];
      const { sequencer, synth, settings } = this.sides[side];
      this.sides[side].song = song;
      this.sides[side].messages = smfMessages(song.smf);
      applySettings(synth, settings(song));
      const done = whenSongLoaded(sequencer);
      sequencer.loadNewSongList([{ binary: loopingAt(song, end), fileName: `${side}.mid` }]);
      loaded.push(done);
    }
    await Promise.all(loaded);
    this.skipped = 0;
    this.pause();
    this.setLoop(this.loop);
    this.seek(0);
  }

  get duration() {
    return Math.max(...SIDES.map((side) => this.sides[side]?.song?.duration ?? 0));
  }

  get playing() {
    return SIDES.some((side) => this.sides[side] && !this.sides[side].sequencer.paused);
  }

  // The position heard, smoothed for drawing. Each sequencer smooths its
  // time as it is read, so both are read: the one not heard is ready when
  // it is switched to.
  get time() {
    if (this.held !== null) return this.held;
    const times = Object.fromEntries(SIDES.filter((side) => this.sides[side])
      .map((side) => [side, this.sides[side].sequencer.currentHighResolutionTime]));
    return this.listening in times ? Math.min(times[this.listening], this.duration) : 0;
  }

  async play() {
    await this.context.resume();
    // The settings again (Pause switched the effects off), then both in the
    // same task, so that both start in the same render quantum.
    for (const side of SIDES) {
      const { synth, settings, song, sequencer } = this.sides[side];
      applySettings(synth, settings(song));
      sequencer.play();
    }
    if (!this.seekPending) this.held = null;
  }

  // Silent at once: no voice, and no effect's tail.
  pause() {
    if (this.playing) this.held = this.time;
    for (const side of SIDES) {
      const { sequencer, synth } = this.sides[side] ?? {};
      if (!sequencer) continue;
      if (!sequencer.paused) sequencer.pause();
      silence(synth);
    }
  }

  // The sequencers' own seek replays what comes before the place, but
  // brings back controllers and bends set before a later reset; the state
  // the song has set up there (midi_state.js) is sent after it, on each
  // port's channels, which sets the synthesizer as the song leaves it.
  seek(seconds) {
    const time = Math.min(Math.max(0, seconds), this.duration);
    this.held = time;
    this.seekPending = true;
    for (const side of SIDES) {
      const { sequencer, synth, messages = [] } = this.sides[side];
      sequencer.currentTime = time;
      let end = messages.findIndex((message) => message.time >= time);
      if (end === -1) end = messages.length;
      for (const { data, port } of stateOnPorts(messages, end)) {
        if (port < PORTS) synth.sendMessage(data, port * CHANNELS_PER_PORT);
      }
    }
  }

  setLoop(on) {
    this.loop = on;
    for (const side of SIDES) {
      if (this.sides[side]) this.sides[side].sequencer.loopCount = on ? Infinity : 0;
    }
  }

  // At once, whenever asked: a side still being built takes its gain from
  // this.listening.
  listenTo(chosen) {
    this.listening = chosen;
    if (!this.context) return;
    const now = this.context.currentTime;
    for (const side of SIDES) {
      const { gain } = this.sides[side] ?? {};
      if (!gain) continue;
      gain.gain.cancelScheduledValues(now);
      gain.gain.setTargetAtTime(side === chosen ? 1 : 0, now, SWITCH_TIME_CONSTANT);
    }
  }
}
