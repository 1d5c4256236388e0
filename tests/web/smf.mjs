// Small Standard MIDI Files made in the tests: format 1, a conductor track
// with the tempo, then one track per list of timed messages.
const u32 = (value) => [value >>> 24, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];

function variableLength(value) {
  const bytes = [value & 0x7f];
  for (let rest = value >>> 7; rest > 0; rest >>>= 7) bytes.unshift(0x80 | (rest & 0x7f));
  return bytes;
}

function track(events) {
  const body = [];
  let last = 0;
  for (const { tick, bytes } of [...events].sort((a, b) => a.tick - b.tick)) {
    body.push(...variableLength(tick - last), ...bytes);
    last = tick;
  }
  body.push(0, 0xff, 0x2f, 0);
  return [0x4d, 0x54, 0x72, 0x6b, ...u32(body.length), ...body];
}

// notes: [{channel (0-based), key, velocity, tick, ticks}]; other: [{tick, bytes}]
export function makeSmf({ division = 480, microsecondsPerQuarter = 500000, notes = [], other = [] }) {
  const tempo = { tick: 0, bytes: [0xff, 0x51, 3, microsecondsPerQuarter >>> 16, (microsecondsPerQuarter >>> 8) & 0xff, microsecondsPerQuarter & 0xff] };
  const events = [...other];
  for (const { channel = 0, key, velocity = 100, tick, ticks } of notes) {
    events.push({ tick, bytes: [0x90 | channel, key, velocity] }, { tick: tick + ticks, bytes: [0x80 | channel, key, 0] });
  }
  const header = [0x4d, 0x54, 0x68, 0x64, ...u32(6), 0, 1, 0, 2, division >>> 8, division & 0xff];
  return Uint8Array.from([...header, ...track([tempo]), ...track(events)]);
}

// Seconds at a constant tempo as ticks.
export const ticksAt = (seconds, { division = 480, microsecondsPerQuarter = 500000 } = {}) =>
  Math.round((seconds * 1e6 * division) / microsecondsPerQuarter);
