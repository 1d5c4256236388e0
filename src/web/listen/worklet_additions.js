// What the page adds to spessasynth_lib's AudioWorklet processor. This text
// runs in the worklet's scope just before the processor's own (synth.js
// joins the two into one module), so it is plain script in a block of its
// own, importing nothing. It wraps the processor class the library
// registers:
// - every synthesizer has 32 channels, port A as channels 1-16 and port B
//   as 17-32 whatever order a file's tracks name them in, so that a GS
//   message for a part of the second block reaches that part;
// - a song's message that throws, played by a sequencer or sent by the page,
//   is skipped, and counted to the main thread
//   as {type: 'swaygen-skipped', count}: the library's processor stops for
//   good once an error leaves its process(), and every later song would be
//   silent;
// - the message {swaygen: 'silence'} stops every voice at once, clears the
//   effects' delay lines and switches the effects off (what their filters
//   still hold would sound on), so that no reverb or delay tail is heard;
//   the page sets them again before it plays;
// - the message {swaygen: 'shareBank', from, id} makes the bank of that id
//   that the processor `from` has read this one's too, the same object
//   (the processors of one audio context share this scope), as
//   spessasynth_lib's own renderer shares its synthesizer's banks, so that
//   a large SoundFont is held once; answered with {type: 'swaygen-shared',
//   shared}. Each processor tells its key first, as {type: 'swaygen-key', key}.
{
  const CHANNELS = 32;
  const CHANNELS_PER_PORT = 16;
  const PORTS = 2;
  const register = globalThis.registerProcessor;
  const processors = new Map();

  // The effects' state is in their sample buffers (Float32Array), reached
  // through their fields and arrays a few levels down; their tables are of
  // other types.
  const DEPTH = 4;
  const clearBuffers = (value, depth = 0) => {
    if (!value || typeof value !== 'object' || depth > DEPTH) return;
    if (value instanceof Float32Array) value.fill(0);
    else if (!ArrayBuffer.isView(value)) for (const field of Object.values(value)) clearBuffers(field, depth + 1);
  };

  globalThis.registerProcessor = (name, Processor) => register(name, class extends Processor {
    constructor(options) {
      super(options);
      const { core } = this;
      this.skipped = 0;
      const skip = () => {
        this.skipped += 1;
        this.port.postMessage({ type: 'swaygen-skipped', count: this.skipped });
      };
      // What fails outside a song's message fails in every block: it is
      // told once a second at the most.
      let toldAt = -Infinity;
      this.failed = () => {
        if (currentTime - toldAt < 1) return;
        toldAt = currentTime;
        skip();
      };
      const key = processors.size + 1;
      processors.set(key, this);
      this.port.postMessage({ type: 'swaygen-key', key });
      while (core.synthesizer.midiChannels.length < CHANNELS) core.synthesizer.createMIDIChannel();
      const processMessage = core.synthesizer.processMessage.bind(core.synthesizer);
      core.synthesizer.processMessage = (...message) => {
        try {
          processMessage(...message);
        } catch {
          skip();
        }
      };
      const createSequencer = core.createNewSequencer.bind(core);
      core.createNewSequencer = () => {
        createSequencer();
        const sequencer = core.sequencers.at(-1);
        const processEvent = sequencer.processEvent;
        sequencer.processEvent = (...event) => {
          try {
            processEvent(...event);
          } catch {
            skip();
          }
        };
        // Reading a song starts the ports afresh, from the first track's.
        const assignPort = sequencer.assignMIDIPort;
        sequencer.assignMIDIPort = (...track) => {
          if (sequencer.midiPortChannelOffset === 0) {
            sequencer.midiPortChannelOffsets = Object.fromEntries(Array.from({ length: PORTS }, (_, port) => [port, port * CHANNELS_PER_PORT]));
            sequencer.midiPortChannelOffset = PORTS * CHANNELS_PER_PORT;
          }
          assignPort(...track);
        };
      };
      const synth = core.synthesizer;
      const answers = {
        silence: () => {
          synth.stopAllChannels(true);
          for (const effect of ['reverbProcessor', 'chorusProcessor', 'delayProcessor', 'insertionProcessor']) {
            clearBuffers(synth.synthCore?.[effect]);
          }
          synth.setSystemParameter('effectsEnabled', false);
        },
        shareBank: ({ from, id }) => {
          const entry = processors.get(from)?.core.synthesizer.soundBankManager.soundBankList.find((bank) => bank.id === id);
          if (entry) synth.soundBankManager.addSoundBank(entry.soundBank, id, entry.bankOffset);
          this.port.postMessage({ type: 'swaygen-shared', shared: Boolean(entry) });
        },
      };
      this.port.addEventListener('message', ({ data }) => answers[data?.swaygen]?.(data));
    }

    process(inputs, outputs) {
      try {
        return super.process(inputs, outputs);
      } catch {
        this.failed();
        return true;
      }
    }
  });
}
