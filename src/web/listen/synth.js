// The page's synthesizer: spessasynth_lib's AudioWorklet synthesizer, its
// processor registered from the processor's own text with the page's
// additions in front (worklet_additions.js), bundled into the page, so that
// nothing is fetched: from a Blob URL, or, where the page has no origin of
// its own (file:// in Chromium refuses a worklet from blob:null), from a
// data: URL.
import { BasicMIDI, InterpolationTypes } from 'spessasynth_core';
import { Sequencer, WorkletSynthesizer } from 'spessasynth_lib';
import libraryProcessorText from 'spessasynth_lib/dist/spessasynth_processor.min.js' with { type: 'text' };
import additionsText from './worklet_additions.js' with { type: 'text' };
import generalMidiBank from 'swaygen:general-midi-bank';
import { sendsToEffects } from './song.js';

function isBuiltInBank(bytes) {
  const given = new Uint8Array(bytes);
  return given.length === generalMidiBank.length && given.every((byte, at) => byte === generalMidiBank[at]);
}

// How a synthesizer plays a bank: settings(song) for each song it plays.
// The built-in bank's waves are made for linear interpolation
// (bank/general_midi.mjs), which takes about half the time of the Hermite
// interpolation spessasynth plays any other bank with. The effects (reverb,
// chorus, delay) run on every block whether anything is sent to them or
// not; the built-in bank's zones send nothing to them, so with a song that
// sends nothing either they are switched off, which changes no sample.
export function settingsFor(bankBytes) {
  const builtIn = isBuiltInBank(bankBytes);
  return (song) => ({
    interpolationType: builtIn ? InterpolationTypes.linear : InterpolationTypes.hermite,
    effectsEnabled: !builtIn || song.sendsToEffects,
  });
}

export function applySettings(synth, settings) {
  for (const [parameter, value] of Object.entries(settings)) synth.setSystemParameter(parameter, value);
}

// The last stage before the speakers. A sum of voices up to KNEE of full
// scale passes unchanged; a louder one bends smoothly towards full scale
// instead of being cut off there (a dense song can pass full scale several
// times over). The curve spans RANGE times full scale, a gain of 1/RANGE in
// front of it; it has an odd number of points, so that an input of 0 falls
// on one and silence stays silent.
const KNEE = 0.5;
const RANGE = 8;
const CURVE_POINTS = 8193;
let curve = null;

function softLimit(x) {
  const over = Math.abs(x) - KNEE;
  return over <= 0 ? x : Math.sign(x) * (KNEE + (1 - KNEE) * Math.tanh(over / (1 - KNEE)));
}

// The stage's input; its output goes to destination.
export function outputStage(context, destination = context.destination) {
  curve ??= Float32Array.from({ length: CURVE_POINTS }, (_, at) => softLimit(RANGE * ((2 * at) / (CURVE_POINTS - 1) - 1)));
  const scale = context.createGain();
  scale.gain.value = 1 / RANGE;
  const shaper = context.createWaveShaper();
  shaper.curve = curve;
  scale.connect(shaper);
  shaper.connect(destination);
  return scale;
}

const processorText = `${additionsText}\n${libraryProcessorText}`;

// The URL that worked, kept for the page's lifetime; every context
// registers the processor once.
let processorUrl = null;
const registered = new WeakSet();

function processorUrls() {
  if (processorUrl) return [processorUrl];
  return [
    URL.createObjectURL(new Blob([processorText], { type: 'text/javascript' })),
    `data:text/javascript;charset=utf-8,${encodeURIComponent(processorText)}`,
  ];
}

async function registerProcessor(context) {
  if (registered.has(context)) return;
  let failure = null;
  for (const url of processorUrls()) {
    try {
      await context.audioWorklet.addModule(url);
      processorUrl = url;
      registered.add(context);
      return;
    } catch (error) {
      failure = error;
      if (url.startsWith('blob:')) URL.revokeObjectURL(url);
    }
  }
  throw failure;
}

// A synthesizer playing into output (the context's destination unless
// given), ready to take a bank. Its 32 channels are made by the processor;
// onSkipped(count) is called whenever a song's message could not be played
// and was skipped, with how many have been since it started.
export async function startSynth(context, output = context.destination, { onSkipped = () => {} } = {}) {
  await registerProcessor(context);
  const synth = new WorkletSynthesizer(context);
  // The processor's key comes before it is ready.
  synth.worklet.port.addEventListener('message', ({ data }) => {
    if (data?.type === 'swaygen-skipped') onSkipped(data.count);
    else if (data?.type === 'swaygen-key') synth.swaygenKey = data.key;
  });
  synth.connect(output);
  await synth.isReady;
  return synth;
}

// Whether the synthesizer `to` now plays the bank of that id that `from`,
// in the same audio context, has read: the one bank, not a copy.
export function shareBank(from, to, id) {
  const { port } = to.worklet;
  return new Promise((resolve) => {
    const answer = ({ data }) => {
      if (data?.type !== 'swaygen-shared') return;
      port.removeEventListener('message', answer);
      resolve(data.shared);
    };
    port.addEventListener('message', answer);
    port.postMessage({ swaygen: 'shareBank', from: from.swaygenKey, id });
  });
}

// Every voice of the synthesizer stopped at once, and its effects' tails
// cleared.
export function silence(synth) {
  synth.worklet.port.postMessage({ swaygen: 'silence' });
}

// Resolves when the sequencer has read the song it was given.
export function whenSongLoaded(sequencer) {
  return new Promise((resolve) => {
    sequencer.eventHandler.addEvent('songChange', 'swaygen-load', () => {
      sequencer.eventHandler.removeEvent('songChange', 'swaygen-load');
      resolve();
    });
  });
}

// A synthesizer for an OfflineAudioContext, playing a Standard MIDI File
// with the given banks as soon as the context starts rendering. The file
// goes to the audio thread as its bytes, which the sequencer there reads
// while this thread reads it for its effect sends (a song read here and
// passed as an object costs several times as much, to copy it across).
export async function startOfflineSynth(context, { smf, banks, loopCount = 0 }) {
  const synth = await startSynth(context, outputStage(context));
  for (const [index, bytes] of banks.entries()) await synth.soundBankManager.addSoundBank(bytes.slice(0), `bank-${index}`);
  // The song plays from its start, as a listener hears it, not from its first note.
  const sequencer = new Sequencer(synth, { skipToFirstNoteOn: false });
  const loaded = whenSongLoaded(sequencer);
  sequencer.loadNewSongList([{ binary: smf.slice(0), fileName: 'song.mid' }]);
  // Read here too, at the same time; a file that cannot be read throws here.
  const song = { sendsToEffects: sendsToEffects(BasicMIDI.fromArrayBuffer(smf.slice(0))) };
  // With one bank, as the page plays; with more, as spessasynth plays them.
  if (banks.length === 1) applySettings(synth, settingsFor(banks[0])(song));
  await loaded;
  sequencer.loopCount = loopCount;
  sequencer.play();
  // Once the audio thread has answered a later request, it has started
  // playing: it takes no messages while an offline context renders.
  await synth.getSnapshot();
  return synth;
}

// A Standard MIDI File rendered offline with the given banks: the samples of
// the two channels, seconds long.
export async function renderSong(smf, { banks, seconds, sampleRate = 48000, loopCount = 0 }) {
  const context = new OfflineAudioContext(2, Math.ceil(seconds * sampleRate), sampleRate);
  await startOfflineSynth(context, { smf: smf instanceof ArrayBuffer ? smf : smf.slice().buffer, banks, loopCount });
  const buffer = await context.startRendering();
  return [buffer.getChannelData(0), buffer.getChannelData(1)];
}
