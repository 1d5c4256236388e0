// The page: the form's state becomes swaygen's command line, which the page
// shows as a terminal takes it and which runs, unchanged, in swaygen's own
// engine in a Web Worker. The page reads no setting itself; the engine reads
// them as the command-line tool does. Untrusted text (file names, fields, the
// console) only ever goes into the page as text, never as markup.
import { hasText, textIn } from './texts.js';

// The settings of a page opened without any in its address.
const FIRST_ARGUMENTS = '/V10 /S5 ALL';
// The input name shown in the command line before a song is chosen.
const SAMPLE_SONG = 'song.rcp';

const element = (id) => document.getElementById(id);
const fields = {
  trackList: element('track-list'),
  velocityMode: element('velocity-mode'),
  velocity: element('velocity'),
  step: element('step'),
  rate: element('rate'),
  positionList: element('position-list'),
  firstMeasure: element('first-measure'),
  lastMeasure: element('last-measure'),
  seed: element('seed'),
};

let language = 'en';
const spoken = new Map();  // element → [text key, values] of its current message

function text(key, values = {}) {
  return textIn(language, key, values);
}

// Shows a message of the page's own in the current language (or none).
function say(target, key, values) {
  if (key) {
    spoken.set(target, [key, values]);
    target.textContent = text(key, values);
  } else {
    spoken.delete(target);
    target.textContent = '';
  }
}

function applyLanguage(chosen) {
  language = chosen;
  document.documentElement.lang = chosen;
  element('language').value = chosen;
  for (const node of document.querySelectorAll('[data-text]')) {
    node.textContent = text(node.dataset.text, node.dataset);
  }
  for (const node of document.querySelectorAll('[data-placeholder]')) {
    node.placeholder = text(node.dataset.placeholder);
  }
  for (const node of document.querySelectorAll('[data-label]')) {
    node.setAttribute('aria-label', text(node.dataset.label));
  }
  document.title = text('title');
  for (const [target, [key, values]] of spoken) {
    target.textContent = text(key, values);
  }
}

// Japanese where the browser's first language is Japanese, else English.
function browserLanguage() {
  const first = navigator.languages?.[0] ?? navigator.language ?? 'en';
  return /^ja\b/i.test(first) ? 'ja' : 'en';
}

// ---- The form, its command line and the page's address

function checked(name) {
  return document.querySelector(`input[name="${name}"]:checked`).value;
}

function formState() {
  const state = { tracks: checked('tracks'), positions: checked('positions') };
  for (const [name, field] of Object.entries(fields)) {
    state[name] = field.value;
  }
  return state;
}

function setForm(state) {
  document.querySelector(`input[name="tracks"][value="${state.tracks}"]`).checked = true;
  document.querySelector(`input[name="positions"][value="${state.positions}"]`).checked = true;
  for (const [name, field] of Object.entries(fields)) {
    field.value = state[name];
  }
}

// A missing first measure goes out as 0, the first: "/M,9" would be read as
// the range from measure 9.
function measureRange({ firstMeasure, lastMeasure }) {
  return lastMeasure === '' ? firstMeasure : `${firstMeasure === '' ? '0' : firstMeasure},${lastMeasure}`;
}

// The options and the track argument, each field's text as typed: an empty
// field gives no option, so the tool's default holds.
function settingArguments(state) {
  const args = [];
  if (state.velocity !== '') {
    args.push((state.velocityMode === 'both' ? '/v' : '/V') + state.velocity);
    if (state.velocityMode === 'fixed') {
      args.push('/N');
    }
  }
  if (state.step !== '') args.push(`/S${state.step}`);
  if (state.rate !== '') args.push(`/P${state.rate}`);
  if (state.positions !== 'all') args.push((state.positions === 'only' ? '/T' : '/t') + state.positionList);
  if (state.firstMeasure !== '' || state.lastMeasure !== '') args.push(`/M${measureRange(state)}`);
  args.push(state.tracks === 'all' ? 'ALL' : state.trackList);
  return args;
}

const EMPTY_SETTINGS = {
  tracks: 'all', trackList: '', velocityMode: 'up', velocity: '', step: '', rate: '',
  positions: 'all', positionList: '', firstMeasure: '', lastMeasure: '',
};

// The form for options and a track argument, as the tool reads them: the
// last argument is the track argument, a later option overrides an earlier
// one, and the switches /v, /N and /t stay on once given. Arguments the tool
// would refuse are left out.
function settingsFromArguments(args) {
  const state = { ...EMPTY_SETTINGS };
  const on = { both: false, fixed: false, except: false, positions: false };
  const tracks = args.at(-1);
  if (tracks !== undefined) {
    Object.assign(state, /^all$/i.test(tracks) ? { tracks: 'all', trackList: '' } : { tracks: 'list', trackList: tracks });
  }
  for (const word of args.slice(0, -1)) {
    if (word[0] !== '/' && word[0] !== '-') continue;
    const value = word.slice(2);
    switch (word[1]) {
      case 'N': case 'n': on.fixed = true; break;
      case 'M': case 'm': {
        // Empty items are skipped, as the tool skips them.
        const [first = '', last = ''] = value.split(',').filter((item) => item !== '');
        Object.assign(state, { firstMeasure: first, lastMeasure: last });
        break;
      }
      case 't': on.except = true; // and the list, as for /T
      // falls through
      case 'T': on.positions = true; state.positionList = value; break;
      case 'P': case 'p': state.rate = value; break;
      case 'S': case 's': state.step = value; break;
      case 'v': on.both = true; // and the value, as for /V
      // falls through
      case 'V': state.velocity = value; break;
      default: break;
    }
  }
  state.velocityMode = on.fixed ? 'fixed' : on.both ? 'both' : 'up';
  state.positions = on.except ? 'except' : on.positions ? 'only' : 'all';
  return state;
}

// A word as a POSIX shell takes it back: quoted unless it is made of
// characters the shell leaves alone.
function shellWord(word) {
  return /^[A-Za-z0-9_\/.,:+@%=-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
}

// The arguments of a command line as a POSIX shell splits what shellWord
// writes: words between blanks and tabs, '…' quoted, \' a quote. A line
// without quotes is split at its blanks and tabs alone.
function commandWords(line) {
  const words = [];
  let word = null;  // the word being read, null between words
  for (let at = 0; at < line.length; ++at) {
    const c = line[at];
    if (c === ' ' || c === '\t') {
      if (word !== null) words.push(word);
      word = null;
    } else if (c === "'") {
      const end = line.indexOf("'", at + 1);
      const stop = end < 0 ? line.length : end;
      word = (word ?? '') + line.slice(at + 1, stop);
      at = stop;
    } else if (c === '\\' && line[at + 1] === "'") {
      word = `${word ?? ''}'`;
      ++at;
    } else {
      word = (word ?? '') + c;
    }
  }
  if (word !== null) words.push(word);
  return words;
}

// The run's command line: the variables the engine is given (the language
// for a page in English, the seed where there is one), then swaygen and
// its arguments.
function commandLine(args, seed, pageLanguage) {
  const variables = [];
  if (pageLanguage === 'en') variables.push('SWAYGEN_LANG=en');
  if (seed !== '') variables.push(`SWAYGEN_SEED=${shellWord(seed)}`);
  return [...variables, 'swaygen', ...args.map(shellWord)].join(' ');
}

function readAddress() {
  const found = new Map();
  for (const part of location.hash.replace(/^#/, '').split('&')) {
    const at = part.indexOf('=');
    if (at > 0) {
      try {
        found.set(part.slice(0, at), decodeURIComponent(part.slice(at + 1)));
      } catch {
        // A malformed escape: that field is left out.
      }
    }
  }
  return found;
}

// The options and the track argument go into the address as the shown
// command line has them, each a word quoted where it needs to be, so that a
// link gives back the very arguments.
function addressOf(state) {
  const args = `args=${encodeURIComponent(settingArguments(state).map(shellWord).join(' '))}`;
  return state.seed === '' ? `#${args}` : `#${args}&seed=${encodeURIComponent(state.seed)}`;
}

function randomSeed() {
  return String(crypto.getRandomValues(new Uint16Array(1))[0]);
}

function fillFromAddress() {
  const address = readAddress();
  const seed = address.has('seed') ? address.get('seed') : fields.seed.value || randomSeed();
  setForm({ ...settingsFromArguments(commandWords(address.get('args') ?? FIRST_ARGUMENTS)), seed });
}

// ---- Files

let song = null;  // the chosen File
let songBytes = null;  // its bytes, read when it is chosen

function defaultOutputName(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)}-out${name.slice(dot)}` : `${name}-out`;
}

function outputName() {
  return element('output-name').value || defaultOutputName(song ? song.name : SAMPLE_SONG);
}

function outputNameUsable(name) {
  return name !== '.' && name !== '..' && !name.includes('/');
}

// A name the worker takes for a file of the user's.
function plainName(name) {
  return name !== '' && outputNameUsable(name) && !name.includes('\0');
}

function runArguments(state) {
  return [...settingArguments(state), song ? song.name : SAMPLE_SONG, outputName()];
}

// ---- What changed: swaygen-diff's table and picture

// A node whose text is one of the page's own, relabelled with the language;
// the values in the text are kept in its data attributes.
function labelled(tag, key, values = {}) {
  const node = document.createElement(tag);
  Object.assign(node.dataset, values);
  node.dataset.text = key;
  node.textContent = text(key, values);
  return node;
}

function cell(tag, content) {
  const node = document.createElement(tag);
  node.textContent = content;
  return node;
}

// The most tracks the table shows: a song of thousands of tracks would hold
// the page for seconds while the browser lays the table out.
const TABLE_TRACKS = 200;

function tableRow(cells) {
  const row = document.createElement('tr');
  row.append(...cells);
  return row;
}

// The TSV as a table: the columns keep their names in data-column, and the
// last row ("all") its name in data-track; every number is shown as written.
// Of a song of more than TABLE_TRACKS tracks the first are shown, then a row
// saying how many are left out, then the row of all.
function changesTable(tsv) {
  const [head, ...lines] = tsv.replace(/\n$/, '').split('\n');
  const names = head.split('\t');
  const omitted = Math.max(0, lines.length - 1 - TABLE_TRACKS);
  const rows = (omitted ? [...lines.slice(0, TABLE_TRACKS), lines.at(-1)] : lines).map((line) => line.split('\t'));
  const table = document.createElement('table');
  table.append(labelled('caption', 'changes'));
  const headRow = table.createTHead().insertRow();
  for (const name of names) {
    const th = hasText(`col_${name}`) ? labelled('th', `col_${name}`) : cell('th', name);
    th.scope = 'col';
    th.dataset.column = name;
    headRow.append(th);
  }
  // Rows appended as made: insertRow takes longer the more rows there are.
  const body = table.createTBody();
  body.append(...rows.map(([track, ...values]) => {
    const th = track === 'all' ? labelled('th', 'allTracks') : cell('th', track);
    th.scope = 'row';
    th.dataset.track = track;
    return tableRow([th, ...values.map((value) => cell('td', value))]);
  }));
  if (omitted) {
    const note = labelled('td', 'tracksOmitted', { count: omitted });
    note.colSpan = names.length;
    note.className = 'omitted';
    body.rows[TABLE_TRACKS].before(tableRow([note]));
  }
  const wrap = document.createElement('div');
  wrap.className = 'table-wrap';
  wrap.append(table);
  return wrap;
}

// The picture is swaygen-diff's own SVG, shown in a shadow root so that its
// style sheet stays with it.
function changesPicture(svg) {
  const parsed = new DOMParser().parseFromString(svg, 'image/svg+xml').documentElement;
  const host = document.createElement('div');
  host.className = 'picture';
  if (parsed.namespaceURI !== 'http://www.w3.org/2000/svg') return host;
  host.setAttribute('role', 'img');
  host.dataset.label = 'changesPicture';
  host.setAttribute('aria-label', text('changesPicture'));
  const shadow = host.attachShadow({ mode: 'open' });
  const style = document.createElement('style');
  style.textContent = 'svg { display: block; max-width: 100%; height: auto; }';
  shadow.append(style, document.importNode(parsed, true));
  return host;
}

const OUTCOMES = { 0: 'identical', 1: 'notesChanged' };

function showChanges(container, { status, tsv, svg, message }) {
  container.replaceChildren();
  container.hidden = false;
  if (!OUTCOMES[status]) {
    const refusal = cell('pre', message);
    refusal.className = 'console message';
    container.append(labelled('p', 'notComparable'), refusal);
    return;
  }
  container.append(labelled('p', OUTCOMES[status]), changesTable(tsv));
  if (svg) container.append(changesPicture(svg));
}

// ---- The console: a run's text, put on the page at most once a frame; of a
// very long one the first and last lines, with a line saying how many are
// left out between them

const CONSOLE_HEAD = 100;  // lines kept from the start
const CONSOLE_TAIL = 1000;  // lines kept from the end
const consoleNotice = document.createElement('span');
consoleNotice.className = 'omitted';
let consoleLog = null;

function clearConsole() {
  if (consoleLog?.frame) cancelAnimationFrame(consoleLog.frame);
  consoleLog = { head: [], tail: [], open: '', omitted: 0, fresh: '', frame: 0 };
  say(consoleNotice);
  element('console').textContent = '';
}

function takeConsole(chunk) {
  const log = consoleLog;
  log.fresh += chunk;
  const lines = (log.open + chunk).split('\n');
  log.open = lines.pop();  // the line not yet ended
  for (const line of lines) (log.head.length < CONSOLE_HEAD ? log.head : log.tail).push(`${line}\n`);
  if (log.tail.length > 2 * CONSOLE_TAIL) dropLines(log);
  log.frame ||= requestAnimationFrame(showConsole);
}

function dropLines(log) {
  const extra = log.tail.length - CONSOLE_TAIL;
  if (extra <= 0) return;
  log.omitted += extra;
  log.tail.splice(0, extra);
}

// The text taken since the last frame: appended while nothing is left out,
// else the kept lines shown anew.
function showConsole() {
  const log = consoleLog;
  if (log.frame) cancelAnimationFrame(log.frame);
  log.frame = 0;
  dropLines(log);
  const node = element('console');
  if (log.omitted === 0) {
    if (log.fresh !== '') node.append(log.fresh);
  } else {
    say(consoleNotice, 'consoleOmitted', { count: log.omitted });
    node.replaceChildren(log.head.join(''), consoleNotice, `\n${log.tail.join('')}${log.open}`);
  }
  log.fresh = '';
}

// ---- The worker

let worker = null;
let engineReady = false;
let running = null;  // {id} of the run under way
let comparing = null;  // {id} of the comparison under way
let lastRun = 0;  // the run whose changes the run section shows
let runs = 0;

function startWorker() {
  engineReady = false;
  document.body.dataset.engine = 'loading';
  const source = element('swaygen-worker').textContent;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const started = new Worker(url);
  worker = started;
  worker.onmessage = ({ data }) => {
    if (worker !== started) return;  // a stopped worker's last words
    if (data.type === 'ready') {
      URL.revokeObjectURL(url);
      engineReady = true;
      document.body.dataset.engine = 'ready';
      performance.mark('swaygen-engine-ready');
      if (spoken.get(element('run-state'))?.[0] === 'engineLoading') say(element('run-state'));
      if (chosenMidiText() !== midiText) remakeMidi();
      refresh();
    } else {
      workerMessages[data.type]?.(data);
    }
  };
  worker.onerror = () => {
    if (worker === started) engineStopped();
  };
}

// The end of a run, or of a comparison, with one of the page's messages in
// its own section.
function runFailed(key, values) {
  if (running) showConsole();
  running = null;
  document.body.dataset.run = 'failed';
  element('run-state').classList.add('error');
  say(element('run-state'), key, values);
}

function compareFailed(key, values) {
  comparing = null;
  document.body.dataset.compare = 'failed';
  element('compare-state').classList.add('error');
  say(element('compare-state'), key, values);
}

// The engine is started again; the requests it was working on end, each
// told in its section, or in the run's when there were none.
function engineStopped() {
  worker.terminate();
  // MIDI files lost while made again are made once the engine is back.
  if (remaking) midiText = null;
  remaking = null;
  const lost = [running && runFailed, comparing && compareFailed].filter(Boolean);
  for (const fail of lost.length ? lost : [runFailed]) fail('engineFailed');
  startWorker();
}

const workerMessages = {
  console({ id, text: chunk }) {
    if (running?.id === id) takeConsole(chunk);
  },
  done(result) {
    if (running?.id !== result.id) return;
    showConsole();
    const { input } = running;
    running = null;
    showResult(result, input);
    refresh();
  },
  changes(result) {
    if (result.id === lastRun) {
      showChanges(element('run-changes'), result);
      document.body.dataset.runChanges = 'shown';
    } else if (result.id === comparing?.id) {
      comparing = null;
      say(element('compare-state'));
      showChanges(element('compare-changes'), result);
      document.body.dataset.compare = 'done';
      refresh();
    }
  },
  midi({ id, original, changed }) {
    if (id === lastRun) {
      // Shown unless they are being made again already.
      if (!remaking) showMidi(original, changed);
      // The listening part plays them.
      document.dispatchEvent(new CustomEvent('swaygen-run-midi', { detail: { original, changed } }));
    } else if (id === remaking?.id) {
      remaking = null;
      showMidi(original, changed);
    }
  },
  failed({ id, reason }) {
    if (reason === 'name' && running?.id === id) {
      // A name the worker does not take as a plain file name; the form
      // refuses these before a run, so this is a slip of the page's.
      runFailed('outputNameBad');
    } else if (reason === 'name' && comparing?.id === id) {
      compareFailed('fileNameBad', { name: comparing.names.find((name) => !plainName(name)) ?? '' });
    } else {
      engineStopped();
    }
    refresh();
  },
};

let downloadUrl = null;
let midiUrls = [];
// The names of the last run's song and of the song it wrote.
const lastRunNames = { song: SAMPLE_SONG, output: '' };
// The last run's two songs as {name, bytes}, kept once it wrote one, so
// that its MIDI files can be made again with their texts in another
// character set; the character set of the MIDI files last asked for; the
// request making them again ({id}).
let lastRunSongs = null;
let midiText = 'sjis';
let remaking = null;

// The character set chosen for the MIDI files' texts (titles, track names,
// comments, markers): swaygen-midi's "sjis", as the song holds them, or
// "utf-8".
const chosenMidiText = () => element('midi-text').value;

// A song's name with its extension replaced by ".mid", as swaygen-midi
// names its file.
function midiName(name) {
  const dot = name.lastIndexOf('.');
  return `${dot > 0 ? name.slice(0, dot) : name}.mid`;
}

// The two MIDI downloads after a run, named after the two songs; the
// changed one apart when both names would be one.
function showMidi(original, changed) {
  clearMidi();
  document.body.dataset.midi = 'ready';
  const originalName = midiName(lastRunNames.song);
  let changedName = midiName(lastRunNames.output);
  if (changedName === originalName) changedName = changedName.replace(/\.mid$/, '-changed.mid');
  for (const [id, bytes, name] of [['midi-original', original, originalName], ['midi-changed', changed, changedName]]) {
    const link = element(id);
    link.hidden = !bytes;
    if (!bytes) continue;
    const url = URL.createObjectURL(new Blob([bytes], { type: 'audio/midi' }));
    midiUrls.push(url);
    link.href = url;
    link.download = name;
  }
  element('midi-area').hidden = !original && !changed;
  // The choice changed while they were made.
  if (chosenMidiText() !== midiText) remakeMidi();
}

function clearMidi() {
  for (const id of ['midi-original', 'midi-changed']) element(id).hidden = true;
  for (const url of midiUrls) URL.revokeObjectURL(url);
  midiUrls = [];
}

// The last run's MIDI files made again with the chosen text; the links are
// hidden until they are.
function remakeMidi() {
  if (!lastRunSongs || !engineReady || remaking || running) return;
  remaking = { id: ++runs };
  midiText = chosenMidiText();
  clearMidi();
  document.body.dataset.midi = 'making';
  const [original, changed] = [lastRunSongs.original, lastRunSongs.changed].map(({ name, bytes }) => ({ name, bytes: bytes.slice() }));
  worker.postMessage({ type: 'listen', id: remaking.id, language, text: midiText, original, changed },
    [original.bytes.buffer, changed.bytes.buffer]);
}

function clearResult() {
  clearConsole();
  element('download-area').hidden = true;
  element('midi-area').hidden = true;
  clearMidi();
  lastRunSongs = null;
  remaking = null;
  delete document.body.dataset.midi;
  element('run-changes').hidden = true;
  delete document.body.dataset.runChanges;
  element('run-state').classList.remove('error');
  if (downloadUrl) {
    URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;
  }
}

function showResult({ status, outputName: name, output }, input) {
  const state = element('run-state');
  if (status !== 0 || !output) {
    document.body.dataset.run = 'failed';
    state.classList.add('error');
    say(state, 'failedStatus', { status });
    return;
  }
  document.body.dataset.run = 'done';
  say(state, 'done');
  lastRunNames.output = name;
  lastRunSongs = { original: { name: lastRunNames.song, bytes: new Uint8Array(input) }, changed: { name, bytes: output } };
  downloadUrl = URL.createObjectURL(new Blob([output], { type: 'application/octet-stream' }));
  const link = element('download');
  link.href = downloadUrl;
  link.download = name;
  element('download-name').textContent = name;
  element('download-area').hidden = false;
  performance.mark('swaygen-download-ready');
}

async function run() {
  if (!song || running || !engineReady) return;
  performance.mark('swaygen-run');
  const state = formState();
  const args = runArguments(state);
  running = { id: ++runs };
  lastRun = running.id;
  document.body.dataset.run = 'running';
  clearResult();
  say(element('run-state'), 'running');
  refresh();
  const { id } = running;
  const { name } = song;
  lastRunNames.song = name;
  let input;
  try {
    input = await songBytes;
  } catch {
    if (running?.id !== id) return;
    runFailed('songUnreadable');
    refresh();
    return;
  }
  if (running?.id !== id) return;  // the engine was started again meanwhile
  running.input = input;
  midiText = chosenMidiText();
  const bytes = input.slice(0);  // a copy for the worker to keep
  worker.postMessage({ type: 'run', id, args, seed: state.seed, language, text: midiText, input: { name, bytes } }, [bytes]);
  // The last run's picture, which can be large, goes while this one runs.
  element('run-changes').replaceChildren();
}

// A chosen file's bytes, read as the comparison starts; a file changed or
// removed since it was chosen cannot be read, and the read rejects with it.
const chosenBytes = (file) => file.arrayBuffer().catch(() => Promise.reject(file));

async function compare() {
  const [original] = element('original').files;
  const [changed] = element('changed').files;
  if (!original || !changed || comparing || !engineReady) return;
  comparing = { id: ++runs, names: [original.name, changed.name] };
  const { id } = comparing;
  document.body.dataset.compare = 'running';
  element('compare-changes').hidden = true;
  element('compare-state').classList.remove('error');
  say(element('compare-state'), 'comparing');
  refresh();
  let first;
  let second;
  try {
    [first, second] = await Promise.all([chosenBytes(original), chosenBytes(changed)]);
  } catch (unreadable) {
    if (comparing?.id === id) compareFailed('fileUnreadable', { name: unreadable.name });
    refresh();
    return;
  }
  if (comparing?.id !== id) return;  // the engine was started again meanwhile
  worker.postMessage({
    type: 'compare', id, language,
    original: { name: original.name, bytes: first }, changed: { name: changed.name, bytes: second },
  }, [first, second]);
}

// ---- Keeping the page in step with the form

function refresh() {
  const state = formState();
  element('command').textContent = commandLine(runArguments(state), state.seed, language);
  const name = outputName();
  const usable = outputNameUsable(name);
  const hint = element('output-name-hint');
  say(hint, usable ? undefined : 'outputNameBad');
  hint.classList.toggle('error', !usable);
  element('output-name').setAttribute('aria-invalid', String(!usable));
  element('run').disabled = !song || !engineReady || running !== null || !usable;
  element('compare').disabled = !engineReady || comparing !== null ||
    !element('original').files.length || !element('changed').files.length;
  const address = addressOf(state);
  if (location.hash !== address) history.replaceState(null, '', address);
}

function chooseSong(file) {
  song = file ?? null;
  songBytes = song ? song.arrayBuffer() : null;
  songBytes?.catch(() => {});  // a failed read is told when the song is run
  element('output-name').value = '';
  element('output-name').placeholder = defaultOutputName(song ? song.name : SAMPLE_SONG);
  refresh();
}

function listenForDrops() {
  const body = document.body;
  body.addEventListener('dragover', (event) => {
    event.preventDefault();
    body.classList.add('dropping');
  });
  body.addEventListener('dragleave', () => body.classList.remove('dropping'));
  body.addEventListener('drop', (event) => {
    body.classList.remove('dropping');
    // A file field takes a file dropped on it; elsewhere the page takes it
    // as the song, except in the comparison, whose two fields take theirs.
    if (event.target instanceof HTMLInputElement && event.target.type === 'file') return;
    event.preventDefault();
    if (event.target instanceof Node && element('compare-section').contains(event.target)) return;
    const files = event.dataTransfer?.files;
    if (files?.length) {
      element('song').files = files;
      chooseSong(files[0]);
    }
  });
}

async function copyCommand() {
  const command = element('command');
  try {
    await navigator.clipboard.writeText(command.textContent);
    say(element('copy-state'), 'copied');
  } catch {
    getSelection().selectAllChildren(command);
    say(element('copy-state'), 'copyFailed');
  }
}

function start() {
  applyLanguage(browserLanguage());
  fillFromAddress();
  element('language').addEventListener('change', (event) => {
    applyLanguage(event.target.value);
    refresh();
  });
  element('midi-text').addEventListener('change', remakeMidi);
  element('settings').addEventListener('input', () => refresh());
  element('settings').addEventListener('submit', (event) => event.preventDefault());
  element('song').addEventListener('change', (event) => chooseSong(event.target.files[0]));
  element('new-seed').addEventListener('click', () => {
    fields.seed.value = randomSeed();
    refresh();
  });
  element('copy-command').addEventListener('click', copyCommand);
  element('run').addEventListener('click', run);
  element('compare').addEventListener('click', compare);
  for (const id of ['original', 'changed']) element(id).addEventListener('change', () => refresh());
  window.addEventListener('hashchange', () => {
    fillFromAddress();
    refresh();
  });
  listenForDrops();
  clearConsole();
  chooseSong(null);
  say(element('run-state'), 'engineLoading');
  startWorker();
}

start();
