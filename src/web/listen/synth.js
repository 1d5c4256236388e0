// The page's synthesizer: spessasynth_lib's AudioWorklet synthesizer, its
// processor registered from the processor's own text, bundled into the page,
// so that nothing is fetched: from a Blob URL, or, where the page has no
// origin of its own (file:// in Chromium refuses a worklet from blob:null),
// from a data: URL.
import { BasicMIDI } from 'spessasynth_core';
import { WorkletSynthesizer } from 'spessasynth_lib';
import processorText from 'spessasynth_lib/dist/spessasynth_processor.min.js' with { type: 'text' };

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
// given), ready to take a bank.
export async function startSynth(context, output = context.destination) {
  await registerProcessor(context);
  const synth = new WorkletSynthesizer(context);
  synth.connect(output);
  await synth.isReady;
  return synth;
}

// A synthesizer for an OfflineAudioContext, which renders a whole MIDI
// sequence with the given banks as soon as it starts.
export async function startOfflineSynth(context, { midiSequence, banks, loopCount = 0 }) {
  await registerProcessor(context);
  const synth = new WorkletSynthesizer(context);
  synth.connect(context.destination);
  await synth.startOfflineRender({
    midiSequence,
    loopCount,
    // The song plays from its start, as a listener hears it, not from its first note.
    sequencerOptions: { skipToFirstNoteOn: false },
    soundBankList: banks.map((bytes) => ({ bankOffset: 0, soundBankBuffer: bytes.slice(0) })),
  });
  return synth;
}

// A Standard MIDI File rendered offline with the given banks: the samples of
// the two channels, seconds long.
export async function renderSong(smf, { banks, seconds, sampleRate = 48000, loopCount = 0 }) {
  const context = new OfflineAudioContext(2, Math.ceil(seconds * sampleRate), sampleRate);
  const midiSequence = BasicMIDI.fromArrayBuffer(smf instanceof ArrayBuffer ? smf : smf.slice().buffer);
  await startOfflineSynth(context, { midiSequence, banks, loopCount });
  const buffer = await context.startRendering();
  return [buffer.getChannelData(0), buffer.getChannelData(1)];
}
