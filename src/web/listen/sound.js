// The sound the songs play with, chosen in the select "Sound" and
// remembered in the browser: the built-in bank, the user's own SoundFont
// (.sf2, .sf3 or .dls, kept in IndexedDB), or a MIDI output port.
import { SoundBankLoader } from 'spessasynth_core';
import { remember, remembered } from './storage.js';
import { text } from './texts.js';

const BUILT_IN = 'builtin';
const OWN = 'soundfont';

// A bank the synthesizer can read, or an error saying why not.
function checkedBank(bytes) {
  SoundBankLoader.fromArrayBuffer(bytes.slice(0));
  return bytes;
}

// controls: {select, file}; builtInBank(): the built-in bank's bytes;
// changed(sound) is called with the chosen sound whenever it changes:
// {kind: 'bank', bytes(), name(), notKept} (notKept: the file's name where
// the browser would not keep it, so that it plays for this visit only) or
// {kind: 'midi', port}.
export function startSound({ select, file, builtInBank, changed, refused }) {
  let own = null;  // {name, bytes, kept}
  let ports = new Map();
  let waitingFor = null;
  const builtIn = { kind: 'bank', bytes: builtInBank, name: () => text('builtIn') };
  let current = builtIn;

  const option = (value, key, values) => {
    let node = select.querySelector(`option[value="${CSS.escape(value)}"]`);
    if (!node) {
      node = document.createElement('option');
      node.value = value;
      select.append(node);
    }
    node.dataset.listenOption = key;
    node.dataset.listenValues = JSON.stringify(values ?? {});
    node.textContent = text(key, values);
    return node;
  };

  function relabel() {
    for (const node of select.options) {
      if (node.dataset.listenOption) node.textContent = text(node.dataset.listenOption, JSON.parse(node.dataset.listenValues));
    }
  }

  function soundOf(value) {
    if (value === OWN && own) {
      return {
        kind: 'bank', bytes: () => own.bytes.slice(0), name: () => text('yourSoundFont', { name: own.name }),
        notKept: own.kept ? null : own.name,
      };
    }
    if (value.startsWith('midi:') && ports.has(value)) {
      const port = ports.get(value);
      return { kind: 'midi', port, name: () => port.name };
    }
    return builtIn;
  }

  async function choose(value, { keep = true } = {}) {
    select.value = soundOf(value) === builtIn ? BUILT_IN : value;
    current = soundOf(select.value);
    if (keep) await remember('sound', select.value);
    await changed(current);
  }

  option(BUILT_IN, 'builtIn');
  select.addEventListener('change', () => choose(select.value));
  file.addEventListener('change', async () => {
    const [chosen] = file.files;
    if (!chosen) return;
    const bytes = await chosen.arrayBuffer();
    try {
      checkedBank(bytes);
    } catch {
      refused(chosen.name);
      return;
    }
    own = { name: chosen.name, bytes, kept: false };
    option(OWN, 'yourSoundFont', { name: own.name });
    own.kept = await remember('soundfont', { name: own.name, bytes });
    // One that is not kept is not the choice remembered either.
    await choose(OWN, { keep: own.kept });
  });

  // The MIDI output ports, where the browser has Web MIDI.
  function listPorts(access) {
    const next = new Map();
    for (const port of access.outputs.values()) next.set(`midi:${port.id}`, port);
    for (const value of ports.keys()) {
      if (!next.has(value)) select.querySelector(`option[value="${CSS.escape(value)}"]`)?.remove();
    }
    ports = next;
    for (const [value, port] of ports) option(value, 'midiPort', { name: port.name ?? port.id });
    if (waitingFor && ports.has(waitingFor)) {
      const value = waitingFor;
      waitingFor = null;
      choose(value, { keep: false });
    }
  }

  // The remembered SoundFont and choice, and the MIDI ports, once.
  async function restore() {
    const kept = await remembered('soundfont');
    // Unless the user chose one meanwhile.
    if (kept?.bytes && !own) {
      own = { name: kept.name, bytes: kept.bytes, kept: true };
      option(OWN, 'yourSoundFont', { name: own.name });
    }
    const value = await remembered('sound');
    // A port chosen last time is chosen again when it shows up.
    if (value?.startsWith('midi:') && !ports.has(value)) waitingFor = value;
    else if (value && value !== BUILT_IN) await choose(value, { keep: false });
  }

  // The browser may ask the user first: the ports come when they come.
  async function findPorts() {
    if (!navigator.requestMIDIAccess) return;
    try {
      const access = await navigator.requestMIDIAccess({ sysex: true });
      listPorts(access);
      access.addEventListener?.('statechange', () => listPorts(access));
    } catch {
      // no MIDI outputs offered
    }
  }

  const restored = restore();
  findPorts();
  return { current: () => current, relabel, restored };
}
