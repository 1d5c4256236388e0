// Bundles the page's scripts through esbuild's own API, so that the build
// needs only Node.js and the packages npm ci put in node_modules: the
// listening part (listen/index.js) and the npm packages it uses into one
// script, LISTEN, and the page's own (page.js and its texts) into another,
// PAGE. The built-in General MIDI bank is made here and goes into the
// listening part as the module "swaygen:general-midi-bank" (its bytes);
// BANK, when given, gets a copy.
//   node bundle.mjs LISTEN PAGE [BANK]
import { build } from 'esbuild';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { generalMidiBank } from './bank/general_midi.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const bank = generalMidiBank();
if (process.argv[4]) await writeFile(process.argv[4], bank);

const builtInBank = {
  name: 'general-midi-bank',
  setup(builder) {
    builder.onResolve({ filter: /^swaygen:general-midi-bank$/ }, ({ path: name }) => ({ path: name, namespace: 'swaygen' }));
    builder.onLoad({ filter: /.*/, namespace: 'swaygen' }, () => ({ contents: bank, loader: 'binary' }));
  },
};

const options = {
  bundle: true,
  format: 'iife',
  minify: true,
  target: 'es2022',
  // The packages' licence comments kept, at the end of the script.
  legalComments: 'eof',
  // Nothing may be left for the browser to load.
  external: [],
  plugins: [builtInBank],
  logLevel: 'warning',
};
await build({ ...options, entryPoints: [path.join(here, 'listen/index.js')], outfile: process.argv[2] });
await build({ ...options, entryPoints: [path.join(here, 'page.js')], outfile: process.argv[3] });
