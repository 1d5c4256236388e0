// The page's listening part, bundled by esbuild with the npm packages it
// uses into one script of swaygen.html. It fills the page's #listen-section
// and offers the page and its tests one object, window.swaygenListen.
import generalMidiBank from 'swaygen:general-midi-bank';
import { readSong } from './song.js';
import { addStyle } from './style.js';
import { watchSources } from './sources.js';
import { renderSong, startOfflineSynth, startSynth } from './synth.js';
import { startTransport } from './transport.js';

// The built-in bank's bytes, a fresh copy for each use (a synthesizer takes
// over the buffer it is given).
const builtInBank = () => generalMidiBank.slice().buffer;

addStyle();
const transport = startTransport(document.getElementById('listen-section'), { builtInBank });

// Songs to listen to as Standard MIDI Files: {original, changed}, the
// changed one left out where there is one song.
function listen({ original, changed = null }) {
  return transport.setSongs({ original: readSong(original), changed: changed ? readSong(changed) : null });
}

watchSources({ listen, unplayable: transport.unplayable });

window.swaygenListen = { builtInBank, listen, renderSong, startOfflineSynth, startSynth, transport };
