// The view in played time: every track's notes as a piano roll on one time
// axis, measure lines at the song's time signature, the changed song's notes
// filled in the colours of swaygen-diff's picture, those the run changed
// with the original note outlined where it was, and a playhead where the
// sound is. Drawn on a canvas at the device's pixel ratio, only the notes
// in the visible window, each key at least MIN_KEY_HEIGHT pixels tall (the
// roll as tall as the song's range of keys needs); a click seeks there (the
// keys, through the transport).

// swaygen-diff's colours: velocity changes from softer (blue) to harder
// (red), grey for none; the original notes' outline; notes the run did not
// change, dark enough to stand out from the background (about 3.1:1).
const VELOCITY_COLOURS = ['#053061', '#2166ac', '#4393c3', '#92c5de', '#d1e5f0', '#a8a8a8',
  '#fddbc7', '#f4a582', '#d6604d', '#b2182b', '#67001f'];
const NO_VELOCITY_CHANGE = 5;
const OUTLINE = '#444';
const UNCHANGED = '#8a8a8a';
const BACKGROUND = '#f4f4f4';
const MEASURE_LINE = '#bbb';
const PLAYHEAD = '#7b3294';

// Seconds shown at once, and where the playhead stays while playing.
const WINDOW_SECONDS = 12;
const PLAYHEAD_AT = 0.25;
// The roll's height for most songs; a key's height within MIN and MAX_KEY_HEIGHT.
const HEIGHT = 220;
const MIN_KEY_HEIGHT = 4;
const MAX_KEY_HEIGHT = 12;
// The velocity change that takes the strongest colour: this share of the
// changes is within it, the few beyond it take the strongest colour too, so
// that one outlier does not make every other note pale.
const SCALE_PERCENTILE = 0.95;
// Two notes are the same where they start and end within this (seconds).
const SAME_TIME = 0.0005;

// The size of velocity change at the given share of the changes (none counted).
function percentileChange(changes, share) {
  const sizes = changes.filter((change) => change !== 0).map(Math.abs).sort((a, b) => a - b);
  return sizes.length === 0 ? 0 : sizes[Math.min(sizes.length - 1, Math.ceil(share * sizes.length) - 1)];
}

// The changed song's notes, each with its colour: paired with the
// original's by track, key and order, coloured by its velocity change, or
// as unchanged where time and velocity are the same; and the original notes
// of those changed (or with no pair), to outline.
function colouredNotes(original, changed) {
  if (!changed) return { fills: original.notes.map((note) => ({ ...note, colour: UNCHANGED })), outlines: [] };
  const originals = new Map();
  for (const note of original.notes) {
    const id = `${note.track}:${note.key}`;
    if (!originals.has(id)) originals.set(id, []);
    originals.get(id).push(note);
  }
  const taken = new Map();
  const paired = changed.notes.map((note) => {
    const id = `${note.track}:${note.key}`;
    const index = taken.get(id) ?? 0;
    taken.set(id, index + 1);
    return { note, before: originals.get(id)?.[index] ?? null };
  });
  const scale = Math.max(1, percentileChange(paired.map(({ note, before }) => (before ? note.velocity - before.velocity : 0)), SCALE_PERCENTILE));
  const unchanged = new Set();
  const fills = paired.map(({ note, before }) => {
    if (before && Math.abs(before.start - note.start) < SAME_TIME && Math.abs(before.end - note.end) < SAME_TIME &&
        before.velocity === note.velocity) {
      unchanged.add(before);
      return { ...note, colour: UNCHANGED };
    }
    const change = before ? note.velocity - before.velocity : 0;
    const step = Math.max(-1, Math.min(1, change / scale));
    return { ...note, colour: VELOCITY_COLOURS[NO_VELOCITY_CHANGE + Math.round(step * NO_VELOCITY_CHANGE)] };
  });
  return { fills, outlines: original.notes.filter((note) => !unchanged.has(note)) };
}

// The first note (sorted by start) that may reach into time t, given the
// longest note's length.
function firstReaching(notes, t, longest) {
  let low = 0;
  let high = notes.length;
  const from = t - longest;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (notes[middle].start < from) low = middle + 1;
    else high = middle;
  }
  return low;
}

function layer(notes) {
  return { notes, longest: notes.reduce((most, note) => Math.max(most, note.end - note.start), 0) };
}

export function startView(container, { onSeek, label }) {
  const canvas = document.createElement('canvas');
  canvas.id = 'listen-view';
  canvas.setAttribute('role', 'img');
  // Reached by Tab: the transport's keys seek from here too.
  canvas.tabIndex = 0;
  canvas.setAttribute('aria-label', label());
  container.append(canvas);
  const pen = canvas.getContext('2d');
  let outlines = layer([]);
  let fills = layer([]);
  let measures = [];
  let keys = [60, 60];
  let height = HEIGHT;
  let windowStart = 0;
  let shownTime = 0;
  // For the tests: how many notes the last drawing drew, and where the playhead was.
  const drawn = { outlined: 0, filled: 0, playheadX: 0, windowStart: 0 };

  // In CSS pixels; the backing store has devicePixelRatio as many.
  let width = 1;
  const x = (seconds) => ((seconds - windowStart) / WINDOW_SECONDS) * width;
  const keyHeight = () => height / (keys[1] - keys[0] + 1);
  const y = (key) => (keys[1] - key) * keyHeight();

  function drawLayer({ notes, longest }, end, paint) {
    let count = 0;
    for (let i = firstReaching(notes, windowStart, longest); i < notes.length && notes[i].start <= end; ++i) {
      const note = notes[i];
      if (note.end < windowStart) continue;
      paint(note, x(note.start), y(note.key), Math.max(1, x(note.end) - x(note.start)), keyHeight());
      ++count;
    }
    return count;
  }

  function draw(time) {
    shownTime = time;
    // As wide as the canvas is on the page (until it is shown, a guess), at
    // the device's pixel ratio.
    width = Math.max(1, Math.round(canvas.clientWidth || container.clientWidth || 600));
    const ratio = window.devicePixelRatio || 1;
    const [backingWidth, backingHeight] = [Math.round(width * ratio), Math.round(height * ratio)];
    if (canvas.width !== backingWidth || canvas.height !== backingHeight) [canvas.width, canvas.height] = [backingWidth, backingHeight];
    pen.setTransform(backingWidth / width, 0, 0, backingHeight / height, 0, 0);
    // The window follows the playhead; it jumps back when the time does.
    if (time < windowStart || time > windowStart + WINDOW_SECONDS * (1 - PLAYHEAD_AT)) {
      windowStart = Math.max(0, time - WINDOW_SECONDS * PLAYHEAD_AT);
    }
    const end = windowStart + WINDOW_SECONDS;
    pen.fillStyle = BACKGROUND;
    pen.fillRect(0, 0, width, height);
    pen.strokeStyle = MEASURE_LINE;
    pen.lineWidth = 1;
    pen.beginPath();
    for (const start of measures) {
      if (start < windowStart || start > end) continue;
      pen.moveTo(Math.round(x(start)) + 0.5, 0);
      pen.lineTo(Math.round(x(start)) + 0.5, height);
    }
    pen.stroke();
    drawn.filled = drawLayer(fills, end, (note, left, top, width, height) => {
      pen.fillStyle = note.colour;
      pen.fillRect(left, top, width, height);
    });
    pen.strokeStyle = OUTLINE;
    pen.lineWidth = 1;
    drawn.outlined = drawLayer(outlines, end, (note, left, top, width, height) => {
      pen.strokeRect(left + 0.5, top + 0.5, Math.max(0, width - 1), Math.max(0, height - 1));
    });
    drawn.playheadX = x(time);
    drawn.windowStart = windowStart;
    pen.fillStyle = PLAYHEAD;
    pen.fillRect(Math.round(drawn.playheadX) - 1, 0, 2, height);
  }

  canvas.addEventListener('click', (event) => {
    const box = canvas.getBoundingClientRect();
    const seconds = windowStart + ((event.clientX - box.left) / box.width) * WINDOW_SECONDS;
    onSeek(Math.max(0, seconds));
  });

  // songs: {original, changed} as songs of song.js, changed null for one song.
  function show({ original, changed }) {
    const coloured = colouredNotes(original, changed);
    outlines = layer(coloured.outlines);
    fills = layer(coloured.fills);
    measures = original.measureStarts();
    const all = [...original.notes, ...(changed?.notes ?? [])];
    keys = all.reduce(([low, high], note) => [Math.min(low, note.key - 1), Math.max(high, note.key + 1)], [127, 0]);
    if (keys[0] > keys[1]) keys = [59, 61];
    const rows = keys[1] - keys[0] + 1;
    height = Math.round(rows * Math.min(MAX_KEY_HEIGHT, Math.max(MIN_KEY_HEIGHT, HEIGHT / rows)));
    canvas.style.height = `${height}px`;
    windowStart = 0;
    draw(0);
  }

  function relabel() {
    canvas.setAttribute('aria-label', label());
    draw(shownTime);
  }

  return { show, draw, relabel, drawn, canvas };
}
