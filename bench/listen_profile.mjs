// The built-in bank's rendering in Node, as the page's audio worklet renders
// it (spessasynth_core's processor and sequencer, blocks of 128 samples, 16
// channel outputs and the effects' output, the page's settings for the
// bank: linear interpolation, the effects on only for a song that sends to
// them), for Node's profiler:
//   node --cpu-prof bench/listen_profile.mjs SONG.mid [SECONDS]
// prints the time to read the song and start and the rendering's speed as a
// multiple of real time; with STATS=1 also the voices sounding at once (mean
// and most), how many of them ran the low-pass filter, and the peak of the
// voices' sum (before the page's last stage).
import { readFile } from 'node:fs/promises';
import { BasicMIDI, InterpolationTypes, SoundBankLoader, SpessaSynthProcessor, SpessaSynthSequencer } from '../src/web/node_modules/spessasynth_core/dist/index.js';
import { generalMidiBank } from '../src/web/bank/general_midi.mjs';
import { sendsToEffects } from '../src/web/listen/song.js';

const [midi, secondsText = '20'] = process.argv.slice(2);
const seconds = Number(secondsText);
const sampleRate = 48000;
const BLOCK = 128;
const started = performance.now();
const synth = new SpessaSynthProcessor(sampleRate, { maxBufferSize: BLOCK });
await synth.processorInitialized;
synth.soundBankManager.addSoundBank(SoundBankLoader.fromArrayBuffer(generalMidiBank().buffer), 'built-in');
const sequencer = new SpessaSynthSequencer(synth);
sequencer.skipToFirstNoteOn = false;
const song = BasicMIDI.fromArrayBuffer((await readFile(midi)).buffer);
synth.setSystemParameter('interpolationType', InterpolationTypes.linear);
synth.setSystemParameter('effectsEnabled', sendsToEffects(song));
sequencer.loadNewSongList([song]);
sequencer.play();
const setup = performance.now() - started;

const outputs = Array.from({ length: 16 }, () => [new Float32Array(BLOCK), new Float32Array(BLOCK)]);
const effects = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
const FILTER_FC = 8;
const FILTER_Q = 9;
let voiceSum = 0;
let voiceMost = 0;
let filtered = 0;
let peak = 0;
const stats = process.env.STATS === '1';
const blocks = Math.ceil((seconds * sampleRate) / BLOCK);
const renderStart = performance.now();
for (let block = 0; block < blocks; ++block) {
  for (const pair of [...outputs, effects]) {
    pair[0].fill(0);
    pair[1].fill(0);
  }
  sequencer.processTick();
  synth.processSplit(outputs, effects[0], effects[1]);
  if (!stats) continue;
  for (let i = 0; i < BLOCK; ++i) {
    for (const side of [0, 1]) {
      let sum = effects[side][i];
      for (const pair of outputs) sum += pair[side][i];
      peak = Math.max(peak, Math.abs(sum));
    }
  }
  const count = synth.voiceCount;
  voiceSum += count;
  voiceMost = Math.max(voiceMost, count);
  for (const voice of synth.synthCore.voices) {
    if (voice.isActive && (voice.modulatedGenerators[FILTER_FC] < 13500 || voice.modulatedGenerators[FILTER_Q] !== 0)) ++filtered;
  }
}
const rendering = (performance.now() - renderStart) / 1000;
console.log(`read and start ${setup.toFixed(0)} ms; ${seconds} s rendered in ${rendering.toFixed(2)} s: ${(seconds / rendering).toFixed(1)}x real time`);
if (stats) console.log(`voices at once: mean ${(voiceSum / blocks).toFixed(1)}, most ${voiceMost}; filtered ${(100 * filtered / Math.max(1, voiceSum)).toFixed(0)}% of them; peak ${peak.toFixed(3)}`);
