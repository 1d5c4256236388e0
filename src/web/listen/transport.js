// The transport: Play/Pause (also the space bar), Stop (back to the start),
// the position (m:ss and the measure; click, drag or arrow keys to seek),
// which song is heard (Original / Changed, switched at the same position),
// Loop, and the sound. Built into the page's section #listen-section.
import { MidiPlayer } from './midi_out.js';
import { SongPlayer } from './player.js';
import { startSound } from './sound.js';
import { remembered, rememberedNow, rememberNow } from './storage.js';
import { clock, onLanguageChange, text } from './texts.js';
import { startView } from './view.js';

// Arrow keys move the position by this many seconds, Page Up/Down by ten times it.
const ARROW_STEP = 1;
const SEEK_THROTTLE_MS = 60;

function make(tag, attributes = {}, children = []) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'text') node.dataset.listenText = value;
    else node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}

function radio(value, checked) {
  const input = make('input', { type: 'radio', name: 'listen-to', id: `listen-${value}`, value });
  input.checked = checked;
  return make('div', { class: 'choice' }, [input, make('label', { for: `listen-${value}`, text: value })]);
}

// The section's controls, labelled by relabel().
function build(section) {
  const controls = {
    heading: make('h2', { id: 'listen-heading', text: 'heading' }),
    hint: make('p', { class: 'hint', id: 'listen-hint' }),
    keys: make('p', { class: 'hint', id: 'listen-keys', text: 'keys' }),
    play: make('button', { type: 'button', id: 'listen-play', class: 'primary', disabled: '' }),
    stop: make('button', { type: 'button', id: 'listen-stop', text: 'stop', disabled: '' }),
    position: make('input', { type: 'range', id: 'listen-position', min: '0', max: '0', step: '0.01', value: '0', disabled: '' }),
    time: make('span', { id: 'listen-time', class: 'listen-time', 'aria-hidden': 'true' }),
    listenTo: make('fieldset', { id: 'listen-to', role: 'radiogroup', disabled: '' }, [
      make('legend', { text: 'listenTo' }), radio('original', true), radio('changed', false),
    ]),
    loop: make('input', { type: 'checkbox', id: 'listen-loop' }),
    sound: make('select', { id: 'listen-sound' }),
    soundFont: make('input', { type: 'file', id: 'listen-soundfont', accept: '.sf2,.sf3,.dls' }),
    state: make('p', { id: 'listen-state', 'aria-live': 'polite' }),
    view: make('div', { class: 'listen-view' }),
  };
  controls.bar = make('div', { class: 'listen-bar' }, [
    make('div', { class: 'transport' }, [
      controls.play, ' ', controls.stop, ' ',
      make('label', { for: 'listen-position', class: 'visually-hidden', text: 'position' }), controls.position, ' ', controls.time,
    ]),
    controls.listenTo,
  ]);
  controls.barPlace = make('div', { class: 'listen-bar-place' }, [controls.bar]);
  section.setAttribute('aria-labelledby', 'listen-heading');
  section.append(
    controls.heading, controls.hint,
    controls.barPlace,
    make('div', { class: 'transport-options' }, [
      make('div', { class: 'choice' }, [controls.loop, make('label', { for: 'listen-loop', text: 'loop' })]),
      make('div', { class: 'field' }, [make('label', { for: 'listen-sound', text: 'sound' }), controls.sound]),
      make('div', { class: 'field' }, [make('label', { for: 'listen-soundfont', text: 'soundFontFile' }), controls.soundFont]),
    ]),
    controls.state,
    controls.view,
    controls.keys,
  );
  return controls;
}

const sameBytes = (a, b) => {
  const [x, y] = [new Uint8Array(a), new Uint8Array(b)];
  return x.length === y.length && x.every((byte, at) => byte === y[at]);
};

// Once there are songs, the bar of Play, Stop, the position and the switch
// stays at the foot of the window while its place in the section is out of
// view (after a run the section is far down the page), and sits in its
// place when that is in view.
function keepBarInView(controls) {
  let placeInView = true;
  let wanted = false;
  function update() {
    const floating = wanted && !placeInView;
    if (floating === controls.bar.classList.contains('floating')) return;
    controls.barPlace.style.minHeight = floating ? `${controls.bar.offsetHeight}px` : '';
    controls.bar.classList.toggle('floating', floating);
    // What Tab or a search scrolls to is not left under the bar.
    document.documentElement.style.scrollPaddingBottom = floating ? `${controls.bar.offsetHeight}px` : '';
  }
  new IntersectionObserver(([entry]) => {
    placeInView = entry.isIntersecting;
    update();
  }).observe(controls.barPlace);
  return (on) => {
    wanted = on;
    update();
  };
}

export function startTransport(section, { builtInBank }) {
  const controls = build(section);
  const floatBar = keepBarInView(controls);
  const player = new SongPlayer();
  // What is heard: the synthesizers, or a MIDI output port.
  let output = player;
  const view = startView(controls.view, { onSeek: (seconds) => seek(seconds), label: () => text('view') });
  let songs = null;
  let stateKey = null;
  let stateValues = {};
  // Said after the state until they no longer hold: key → values.
  const notes = new Map();
  let dragging = false;
  let lastSeek = 0;

  const showState = () => {
    const said = stateKey ? [[stateKey, stateValues]] : [];
    controls.state.textContent = [...said, ...notes].map(([key, values]) => text(key, values)).join(' ');
  };
  const say = (key, values = {}) => {
    stateKey = key;
    stateValues = values;
    showState();
  };
  const note = (key, values = {}) => {
    notes.set(key, values);
    showState();
  };
  const unnote = (key) => {
    if (notes.delete(key)) showState();
  };

  // Every action on what is heard in one order: each waits for the ones
  // before it (the synthesizers' start, a bank, songs loading), and one that
  // fails does not hold up the next.
  let queue = Promise.resolve();
  const inOrder = (action) => {
    const done = queue.then(action);
    queue = done.catch(() => {});
    return done;
  };

  function showPosition(seconds) {
    const total = output.duration;
    const at = Math.min(seconds, total);
    const measure = songs ? songs.original.measureAt(at) : 1;
    const shown = text('time', { time: clock(at), total: clock(total), measure });
    controls.time.textContent = shown;
    controls.position.setAttribute('aria-valuetext', shown);
    if (!dragging) controls.position.value = String(at);
    if (songs) view.draw(at);
  }

  function relabel() {
    for (const node of section.querySelectorAll('[data-listen-text]')) node.textContent = text(node.dataset.listenText);
    controls.hint.textContent = text(songs ? 'hint' : 'nothing');
    controls.play.textContent = text(output.playing ? 'pause' : 'play');
    showPosition(songs ? output.time : 0);
    showState();
    sound.relabel();
    view.relabel();
  }

  function showPlaying() {
    const playing = output.playing;
    controls.play.textContent = text(playing ? 'pause' : 'play');
    document.body.dataset.listen = playing ? 'playing' : 'paused';
  }

  function follow() {
    if (!output.playing) return;
    showPosition(output.time);
    requestAnimationFrame(follow);
  }

  async function startPlaying() {
    await output.play();
    showPlaying();
    requestAnimationFrame(follow);
  }

  const play = () => inOrder(async () => {
    if (!songs) return;
    if (output.time >= output.duration - 0.01) output.seek(0);
    await startPlaying();
  });

  const pause = () => inOrder(() => {
    if (!songs) return;
    output.pause();
    showPlaying();
    showPosition(output.time);
  });

  const stop = () => inOrder(() => {
    if (!songs) return;
    output.pause();
    output.seek(0);
    showPlaying();
    showPosition(0);
  });

  function seek(seconds) {
    showPosition(seconds);
    return inOrder(() => {
      if (songs) output.seek(seconds);
    });
  }

  function ended() {
    showPlaying();
    showPosition(output.duration);
  }

  player.onEnded = () => {
    if (output === player) ended();
  };
  // Said once for the songs loaded, however many of their messages.
  player.onSkipped = () => note('skipped');

  // The sound chosen: a bank for the synthesizers, or a MIDI port, which
  // takes over at the position heard.
  const soundChanged = (chosen) => inOrder(async () => {
    const position = songs ? output.time : 0;
    const playing = output.playing;
    if (songs) output.pause();
    if (chosen.kind === 'midi') {
      output = new MidiPlayer(chosen.port);
      output.onEnded = ended;
      output.setLoop(controls.loop.checked);
      if (songs) output.load(songs);
      output.side = player.listening;
    } else {
      output = player;
      if (player.context) await player.useBank(chosen.bytes);
    }
    // A SoundFont the browser would not keep plays for this visit only.
    if (chosen.notKept) note('notKept', { name: chosen.notKept });
    else unnote('notKept');
    if (songs) {
      output.seek(position);
      if (playing) await output.play();
      say('playingWith', { bank: chosen.name() });
    }
    showPlaying();
  });

  const sound = startSound({
    select: controls.sound, file: controls.soundFont, builtInBank, changed: soundChanged,
    refused: (name) => say('notASoundFont', { name }),
  });

  controls.play.addEventListener('click', () => (output.playing ? pause() : play()));
  controls.stop.addEventListener('click', stop);
  controls.position.addEventListener('pointerdown', () => { dragging = true; });
  controls.position.addEventListener('pointerup', () => { dragging = false; });
  controls.position.addEventListener('input', () => {
    const now = performance.now();
    if (now - lastSeek >= SEEK_THROTTLE_MS) {
      lastSeek = now;
      const seconds = Number(controls.position.value);
      inOrder(() => output.seek(seconds));
    }
    showPosition(Number(controls.position.value));
  });
  controls.position.addEventListener('change', () => {
    dragging = false;
    seek(Number(controls.position.value));
  });
  // The arrow keys, Page Up/Down, Home and End seek, on the slider and on the view.
  function seekByKey(event) {
    const moves = { ArrowLeft: -ARROW_STEP, ArrowDown: -ARROW_STEP, ArrowRight: ARROW_STEP, ArrowUp: ARROW_STEP,
      PageDown: -10 * ARROW_STEP, PageUp: 10 * ARROW_STEP };
    if (!songs) return;
    if (event.key in moves) seek(Math.max(0, output.time + moves[event.key]));
    else if (event.key === 'Home') seek(0);
    else if (event.key === 'End') seek(output.duration);
    else return;
    event.preventDefault();
  }
  controls.position.addEventListener('keydown', seekByKey);
  view.canvas.addEventListener('keydown', seekByKey);
  controls.listenTo.addEventListener('change', (event) => {
    // At once, so that the switch is heard where it is asked for.
    const side = event.target.value;
    document.body.dataset.listenTo = side;
    output.listenTo(side);
  });
  // Loop is kept at once, before the page can be left.
  controls.loop.addEventListener('change', () => {
    const on = controls.loop.checked;
    rememberNow('loop', on);
    inOrder(() => output.setLoop(on));
  });
  // Loop as last chosen in this browser (where pages before this one kept
  // it, if not here), unless it was changed meanwhile.
  const restoreLoop = (kept) => {
    if (typeof kept !== 'boolean' || kept === controls.loop.checked) return;
    controls.loop.checked = kept;
    output.setLoop(kept);
  };
  const keptLoop = rememberedNow('loop');
  restoreLoop(keptLoop);
  const loopRestored = typeof keptLoop === 'boolean' ? Promise.resolve() : remembered('loop').then(restoreLoop);
  // The space bar plays and pauses where it has nothing else to do: on the
  // bar (but on a button or a choice, which it presses) and on the view;
  // and with nothing focused, once the page is at rest at its end, where
  // space has nothing left to scroll. Elsewhere it types, presses or
  // scrolls (the console, the page) as usual.
  const pageAtRest = () => window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1;
  function takesSpace(target) {
    if (target === view.canvas) return true;
    if (controls.bar.contains(target)) return !target.closest('button, input[type="radio"], input[type="checkbox"]');
    return (target === document.body || target === document.documentElement) && pageAtRest();
  }
  document.addEventListener('keydown', (event) => {
    if (event.key !== ' ' || !songs || event.defaultPrevented || !takesSpace(event.target)) return;
    event.preventDefault();
    if (output.playing) pause();
    else play();
  });
  onLanguageChange(relabel);
  relabel();

  // The songs to listen to: {original, changed} as songs of song.js, the
  // changed one null where there is only one song.
  // One song pair loads at a time, in order with every other action, once
  // the sound and Loop last chosen are known; of those asked for meanwhile,
  // only the last is loaded.
  let asked = 0;
  async function setSongs(next) {
    const mine = ++asked;
    section.hidden = false;
    await Promise.all([sound.restored, loopRestored]);
    return inOrder(() => (mine === asked ? loadSongs(next).catch((error) => say('failed', { reason: String(error) })) : undefined));
  }

  // New songs while playing go on playing from the same place, so that seed
  // after seed is heard at one bar; while paused, a run's songs (the same
  // original song) stay at the place too, and another song is at its start.
  async function loadSongs(next) {
    const playing = songs !== null && output.playing;
    const position = songs && (playing || sameBytes(songs.original.smf, next.original.smf)) ? output.time : 0;
    if (songs) output.pause();
    songs = next;
    for (const control of [controls.play, controls.stop, controls.position]) control.disabled = true;
    say('loading');
    unnote('skipped');
    const chosen = sound.current();
    await player.start(chosen.kind === 'bank' ? chosen.bytes : builtInBank);
    await player.load(next);
    if (output !== player) output.load(next);
    controls.listenTo.disabled = !next.changed;
    if (!next.changed) {
      section.querySelector('#listen-original').checked = true;
      player.listenTo('original');
      if (output !== player) output.listenTo('original');
    } else {
      const side = section.querySelector('input[name="listen-to"]:checked').value;
      player.listenTo(side);
      if (output !== player) output.listenTo(side);
    }
    controls.position.max = String(output.duration);
    view.show(next);
    if (position > 0) output.seek(Math.min(position, output.duration));
    for (const control of [controls.play, controls.stop, controls.position]) control.disabled = false;
    say('playingWith', { bank: sound.current().name() });
    relabel();
    if (playing) await startPlaying();
    showPlaying();
    document.body.dataset.listenSongs = next.changed ? 'two' : 'one';
    floatBar(true);
  }

  // A song that cannot be played is said, and the last songs stay.
  function unplayable(name) {
    section.hidden = false;
    say('failed', { reason: name });
  }

  return { setSongs, unplayable, player, view, sound, output: () => output, play, pause, stop, seek };
}
