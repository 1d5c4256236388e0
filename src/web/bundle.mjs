// Bundles the page's listening part (listen/index.js) and the npm packages it
// uses into one script, through esbuild's own API, so that the build needs
// only Node.js and the packages npm ci put in node_modules.
//   node bundle.mjs OUTPUT
import { build } from 'esbuild';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
await build({
  entryPoints: [path.join(here, 'listen/index.js')],
  outfile: process.argv[2],
  bundle: true,
  format: 'iife',
  minify: true,
  target: 'es2022',
  // The packages' licence comments kept, at the end of the script.
  legalComments: 'eof',
  // Nothing may be left for the browser to load.
  external: [],
  logLevel: 'warning',
});
