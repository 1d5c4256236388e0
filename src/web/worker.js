// The page's worker, after the Emscripten module (createSwaygen) in the same
// script: swaygen's own engine runs the page's requests on files held in its
// in-memory file system, each request in a folder of its own that is removed
// afterwards. The user's files are alone in that folder's "songs" folder,
// where the runs work; the worker's own files (the picture, the MIDI files)
// are beside it, so no name of the user's can meet one of them. Nothing here
// reads a setting: the arguments come as the page built them and go to the
// run unchanged. A request's language is the page's: 'en' runs the engine
// with SWAYGEN_LANG=en, anything else (or none) without SWAYGEN_LANG. Its
// text is the MIDI files' character set: 'utf-8' gives swaygen-midi
// --text utf-8, anything else (or none) its default, Shift_JIS.
//
// In:  {type: 'run', id, args, seed, language, text, input: {name, bytes}}
//      {type: 'compare', id, language, original: {name, bytes}, changed: {name, bytes}}
//      {type: 'listen', id, language, text, original: {name, bytes}, changed: {name, bytes} or none}
// Out: {type: 'ready'}, {type: 'console', id, stream, text},
//      {type: 'done', id, status, outputName, output},
//      {type: 'changes', id, status, tsv, svg, message},
//      {type: 'midi', id, original, changed}, {type: 'failed', id, reason}
// A run's 'done' is followed, when it wrote a song, by the 'changes' between
// its input and output and by both songs as MIDI files (null for one that
// swaygen-midi could not write). A run's console text comes as the engine
// passes it on, in batches about once a frame. A request that breaks the
// engine ends in 'failed' with its own id.
'use strict';

const encoder = new TextEncoder();
let engine = null;
// The request being worked on, and where its console text goes.
let current = { id: 0, decoders: new Map(), take: () => {} };

function request(id, take) {
  current = { id, decoders: new Map(), take };
}

// Console text of a run, posted to the page as it comes.
const toPage = (id) => (stream, text) => self.postMessage({ type: 'console', id, stream, text });

// A file name the page may put in its folder: one plain name, never a path.
function plainName(name) {
  return typeof name === 'string' && name !== '' && name !== '.' && name !== '..' &&
    !name.includes('/') && !name.includes('\0');
}

// Console bytes from the run, as UTF-8 text; a character split between two
// flushes is joined by the stream's decoder.
function postConsole(stream, bytes) {
  let decoder = current.decoders.get(stream);
  if (!decoder) {
    decoder = new TextDecoder('utf-8');
    current.decoders.set(stream, decoder);
  }
  const text = decoder.decode(bytes, { stream: true });
  if (text !== '') current.take(stream, text);
}

function flushConsole() {
  for (const [stream, decoder] of current.decoders) {
    const text = decoder.decode();
    if (text !== '') current.take(stream, text);
  }
}

// NUL-ended UTF-8 texts back to back in the engine's memory; freed by the caller.
function engineTexts(texts) {
  const parts = texts.map((text) => encoder.encode(text));
  const size = parts.reduce((total, part) => total + part.length + 1, 0);
  const address = engine._malloc(size);
  let at = address;
  for (const part of parts) {
    engine.HEAPU8.set(part, at);
    at += part.length;
    engine.HEAPU8[at++] = 0;
  }
  return address;
}

// use(addresses...) with each list of texts in the engine's memory, freed
// afterwards.
function withEngineTexts(lists, use) {
  const addresses = [];
  try {
    for (const texts of lists) addresses.push(engineTexts(texts));
    return use(...addresses);
  } finally {
    for (const address of addresses) engine._free(address);
  }
}

// SWAYGEN_LANG for the page's language: set for English only.
const languageVariable = (language) => (language === 'en' ? 'en' : '');

// One of the engine's programs, `[SWAYGEN_LANG=...] program args...` in the
// current folder: swaygen-diff (_swaygen_page_diff) or swaygen-midi
// (_swaygen_page_midi). Returns its exit status.
function callEngine(name, args, language) {
  return withEngineTexts([args, [languageVariable(language)]], (argsAt, languageAt) =>
    engine[name](argsAt, args.length, languageAt));
}

// One swaygen run: [SWAYGEN_LANG=...] SWAYGEN_SEED=seed swaygen args... in
// the current folder.
function swaygenRun(args, seed, language) {
  return withEngineTexts([args, [seed], [languageVariable(language)]], (argsAt, seedAt, languageAt) =>
    engine._swaygen_page_run(argsAt, args.length, seedAt, languageAt));
}

function completedName(name) {
  return withEngineTexts([[name]], (nameAt) => engine.UTF8ToString(engine._swaygen_page_completed_name(nameAt)));
}

function removeTree(FS, folder) {
  for (const name of FS.readdir(folder)) {
    if (name === '.' || name === '..') continue;
    const entry = `${folder}/${name}`;
    if (FS.isDir(FS.stat(entry).mode)) removeTree(FS, entry);
    else FS.unlink(entry);
  }
  FS.rmdir(folder);
}

// A request's folder: the worker's own files, and the user's in "songs",
// the current folder while the request works.
let folders = 0;
function inFreshFolder(work) {
  const FS = engine.FS;
  const folder = `/request-${++folders}`;
  FS.mkdir(folder);
  FS.mkdir(`${folder}/songs`);
  FS.chdir(`${folder}/songs`);
  try {
    return work(FS, folder);
  } finally {
    FS.chdir('/');
    removeTree(FS, folder);
  }
}

// swaygen-diff --tsv --svg on two songs in the current folder: its exit
// status, the table as TSV, the picture, and its message when it has one.
// The picture goes to the request's folder, outside the songs' own.
function compareSongs(FS, folder, original, changed, language) {
  const texts = { 1: '', 2: '' };
  request(current.id, (stream, text) => { texts[stream] += text; });
  const picture = `${folder}/changes.svg`;
  const args = ['--tsv', '--svg', picture, '--', original, changed];
  const status = callEngine('_swaygen_page_diff', args, language);
  flushConsole();
  const svg = FS.analyzePath(picture).exists ? FS.readFile(picture, { encoding: 'utf8' }) : null;
  return { status, tsv: texts[1], svg, message: texts[2] };
}

// swaygen-midi on a song in the current folder, its texts in the given
// character set: the MIDI file's bytes, or null when it was not written.
// The file goes to the request's folder, outside the songs' own.
function midiOf(FS, folder, song, { language, text }) {
  request(current.id, () => {});
  const midi = `${folder}/song.mid`;
  const args = [...(text === 'utf-8' ? ['--text', 'utf-8'] : []), '--', song, midi];
  const status = callEngine('_swaygen_page_midi', args, language);
  flushConsole();
  if (status !== 0) return null;
  const bytes = FS.readFile(midi);
  FS.unlink(midi);
  return bytes;
}

function runSong({ id, args, seed, language, text, input }) {
  const texts = [...args, seed];
  if (!plainName(input.name) || !plainName(args[args.length - 1]) || texts.some((text) => text.includes('\0'))) {
    self.postMessage({ type: 'failed', id, reason: 'name' });
    return;
  }
  request(id, toPage(id));
  inFreshFolder((FS, folder) => {
    FS.writeFile(input.name, new Uint8Array(input.bytes), { canOwn: true });  // the bytes are the worker's own
    const status = swaygenRun(args, seed, language);
    flushConsole();
    const outputName = completedName(args[args.length - 1]);
    const output = status === 0 ? FS.readFile(outputName) : null;
    self.postMessage({ type: 'done', id, status, outputName, output }, output ? [output.buffer] : []);
    if (status === 0) {
      self.postMessage({ type: 'changes', id, ...compareSongs(FS, folder, input.name, outputName, language) });
      const original = midiOf(FS, folder, input.name, { language, text });
      const changed = midiOf(FS, folder, outputName, { language, text });
      self.postMessage({ type: 'midi', id, original, changed },
        [original, changed].filter((bytes) => bytes).map((bytes) => bytes.buffer));
    }
  });
}

// Two chosen files; two of one name are put in folders of their own.
function compareFiles({ id, language, original, changed }) {
  if (!plainName(original.name) || !plainName(changed.name)) {
    self.postMessage({ type: 'failed', id, reason: 'name' });
    return;
  }
  request(id, () => {});
  inFreshFolder((FS, folder) => {
    const apart = original.name === changed.name;
    const names = apart ? [`original/${original.name}`, `changed/${changed.name}`] : [original.name, changed.name];
    if (apart) {
      FS.mkdir('original');
      FS.mkdir('changed');
    }
    FS.writeFile(names[0], new Uint8Array(original.bytes));
    FS.writeFile(names[1], new Uint8Array(changed.bytes));
    self.postMessage({ type: 'changes', id, ...compareSongs(FS, folder, names[0], names[1], language) });
  });
}

// Songs as MIDI files, to listen to or to download: each in a folder of its
// own among the user's files, so that two of one name stay apart.
function listenTo({ id, language, text, original, changed }) {
  const files = changed ? [original, changed] : [original];
  if (files.some((file) => !plainName(file.name))) {
    self.postMessage({ type: 'failed', id, reason: 'name' });
    return;
  }
  request(id, () => {});
  inFreshFolder((FS, folder) => {
    const made = files.map((file, index) => {
      FS.mkdir(`song-${index}`);
      FS.writeFile(`song-${index}/${file.name}`, new Uint8Array(file.bytes));
      return midiOf(FS, folder, `song-${index}/${file.name}`, { language, text });
    });
    self.postMessage({ type: 'midi', id, original: made[0], changed: made[1] ?? null },
      made.filter((bytes) => bytes).map((bytes) => bytes.buffer));
  });
}

const handlers = { run: runSong, compare: compareFiles, listen: listenTo };

// A request that throws ends in 'failed' with its id, so the page tells it
// where the request was made.
function handle(data) {
  try {
    handlers[data.type]?.(data);
  } catch (error) {
    self.postMessage({ type: 'failed', id: data.id, reason: String(error) });
  }
}

createSwaygen({
  postConsole,
  // The engine's own standard streams are not used by the page's runs.
  print() {},
  printErr() {},
  onAbort(reason) {
    self.postMessage({ type: 'failed', id: current.id, reason: String(reason) });
  },
}).then((module) => {
  engine = module;
  self.onmessage = ({ data }) => handle(data);
  self.postMessage({ type: 'ready' });
});
