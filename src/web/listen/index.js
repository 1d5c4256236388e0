// The page's listening part, bundled by esbuild with the npm packages it
// uses into one script of swaygen.html. It offers the page and its tests one
// object, window.swaygenListen.
import generalMidiBank from 'swaygen:general-midi-bank';
import { renderSong, startOfflineSynth, startSynth } from './synth.js';

// The built-in bank's bytes, a fresh copy for each use (a synthesizer takes
// over the buffer it is given).
const builtInBank = () => generalMidiBank.slice().buffer;

window.swaygenListen = { builtInBank, renderSong, startOfflineSynth, startSynth };
