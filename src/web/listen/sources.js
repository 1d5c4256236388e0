// Where the songs to listen to come from, as Standard MIDI Files made by
// swaygen-midi's engine: the song chosen in the run section (before a run),
// a run's original and changed song (the page's worker makes them and the
// page passes them on as the event "swaygen-run-midi"), and the two files
// compared. Songs that are not a run's are turned into MIDI files by an
// engine of this part's own, in a worker made from the page's worker script.

function startEngine() {
  const source = document.getElementById('swaygen-worker').textContent;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const worker = new Worker(url);
  const waiting = new Map();
  let requests = 0;
  let ready = null;
  const started = new Promise((resolve) => { ready = resolve; });
  // An engine that stopped answers every request it still has with no
  // MIDI files, and the next request starts a fresh one.
  let stopped = false;
  const stop = () => {
    stopped = true;
    worker.terminate();
    ready();
    for (const answer of waiting.values()) answer({ original: null, changed: null });
    waiting.clear();
  };
  worker.onmessage = ({ data }) => {
    if (data.type === 'ready') {
      URL.revokeObjectURL(url);
      ready();
    } else if (data.type === 'midi') {
      waiting.get(data.id)?.(data);
      waiting.delete(data.id);
    } else if (data.type === 'failed') {
      waiting.get(data.id)?.({ original: null, changed: null });
      waiting.delete(data.id);
      if (data.reason !== 'name') stop();
    }
  };
  worker.onerror = stop;
  // files: {original: {name, bytes}, changed: {name, bytes} | undefined}
  const midiOf = async (files) => {
    await started;
    if (stopped) return { original: null, changed: null };
    const id = ++requests;
    const answer = new Promise((resolve) => waiting.set(id, resolve));
    const transfer = [files.original.bytes, files.changed?.bytes].filter(Boolean);
    worker.postMessage({ type: 'listen', id, ...files }, transfer);
    return answer;
  };
  midiOf.stopped = () => stopped;
  return midiOf;
}

// A chosen file's name and bytes, or null when it cannot be read (changed
// or removed since it was chosen); the section it was chosen in says so.
const fileOf = (file) => file.arrayBuffer().then((bytes) => ({ name: file.name, bytes }), () => null);

// listen({original, changed}) gets the MIDI files (changed null for one
// song); unplayable(name) is told of a song swaygen-midi could not read.
export function watchSources({ listen, unplayable }) {
  let midiOf = null;
  // Only the latest request is listened to.
  let latest = 0;
  const asEngine = async (files) => {
    const mine = ++latest;
    if (!midiOf || midiOf.stopped()) midiOf = startEngine();
    const { original, changed } = await midiOf(files);
    if (mine !== latest) return;
    if (!original || (files.changed && !changed)) unplayable(original ? files.changed.name : files.original.name);
    else listen({ original, changed: changed ?? null });
  };

  // A song chosen in its field, or dropped on the page (which puts it there).
  const songField = document.getElementById('song');
  let chosen = null;
  const songChosen = async () => {
    const [file] = songField.files;
    if (!file || file === chosen) return;
    chosen = file;
    const original = await fileOf(file);
    if (original) asEngine({ original });
  };
  songField.addEventListener('change', songChosen);
  document.addEventListener('drop', songChosen);
  document.getElementById('compare').addEventListener('click', async () => {
    const [original] = document.getElementById('original').files;
    const [changed] = document.getElementById('changed').files;
    if (!original || !changed) return;
    const files = { original: await fileOf(original), changed: await fileOf(changed) };
    if (files.original && files.changed) asEngine(files);
  });
  document.addEventListener('swaygen-run-midi', ({ detail: { original, changed } }) => {
    ++latest;
    if (original && changed) listen({ original, changed });
  });
}
