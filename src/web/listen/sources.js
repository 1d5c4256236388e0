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
    }
  };
  // files: {original: {name, bytes}, changed: {name, bytes} | undefined}
  return async (files) => {
    await started;
    const id = ++requests;
    const answer = new Promise((resolve) => waiting.set(id, resolve));
    const transfer = [files.original.bytes, files.changed?.bytes].filter(Boolean);
    worker.postMessage({ type: 'listen', id, ...files }, transfer);
    return answer;
  };
}

const fileOf = async (file) => ({ name: file.name, bytes: await file.arrayBuffer() });

// listen({original, changed}) gets the MIDI files (changed null for one
// song); unplayable(name) is told of a song swaygen-midi could not read.
export function watchSources({ listen, unplayable }) {
  let midiOf = null;
  // Only the latest request is listened to.
  let latest = 0;
  const asEngine = async (files) => {
    const mine = ++latest;
    midiOf ??= startEngine();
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
    asEngine({ original: await fileOf(file) });
  };
  songField.addEventListener('change', songChosen);
  document.addEventListener('drop', songChosen);
  document.getElementById('compare').addEventListener('click', async () => {
    const [original] = document.getElementById('original').files;
    const [changed] = document.getElementById('changed').files;
    if (original && changed) asEngine({ original: await fileOf(original), changed: await fileOf(changed) });
  });
  document.addEventListener('swaygen-run-midi', ({ detail: { original, changed } }) => {
    ++latest;
    if (original && changed) listen({ original, changed });
  });
}
