// The page's listening part, bundled by esbuild with the npm packages it
// uses into one script of swaygen.html. It offers the page and its tests one
// object, window.swaygenListen.
import { renderSong, startOfflineSynth, startSynth } from './synth.js';

window.swaygenListen = { renderSong, startOfflineSynth, startSynth };
