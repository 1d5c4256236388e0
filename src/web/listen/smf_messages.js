// The messages a Standard MIDI File sends, in the order they are played:
// every channel message and SysEx of every track, merged by time (events of
// one tick in track order), each at its time in seconds at the file's tempo
// map, with the port its track plays on (0 for port A, 1 for B, as the
// track's last port event before it says). Meta events are read for the
// tempo and the port only; nothing else is sent.
const TEMPO = 0x51;
const PORT = 0x21;
const DEFAULT_MICROSECONDS_PER_QUARTER = 500000;
// Data bytes after each channel message's status, by its high nibble.
const DATA_BYTES = { 0x8: 2, 0x9: 2, 0xa: 2, 0xb: 2, 0xc: 1, 0xd: 1, 0xe: 2 };

function reader(bytes, start, end) {
  let at = start;
  return {
    get at() { return at; },
    done: () => at >= end,
    byte() {
      if (at >= end) throw new Error('SMF: a track runs past its end');
      return bytes[at++];
    },
    peek: () => bytes[at],
    take(count) {
      if (at + count > end) throw new Error('SMF: an event runs past its track');
      const part = bytes.subarray(at, at + count);
      at += count;
      return part;
    },
    variable() {
      let value = 0;
      for (let i = 0; i < 4; ++i) {
        const byte = this.byte();
        value = value * 128 + (byte & 0x7f);
        if (!(byte & 0x80)) return value;
      }
      throw new Error('SMF: a variable-length number is too long');
    },
  };
}

function trackEvents(track, trackIndex) {
  const events = [];
  let tick = 0;
  let running = 0;
  let port = 0;
  while (!track.done()) {
    tick += track.variable();
    let status = track.peek();
    if (status < 0x80) {
      status = running;
    } else {
      track.byte();
    }
    if (status === 0xff) {
      const type = track.byte();
      const data = track.take(track.variable());
      if (type === TEMPO && data.length === 3) events.push({ tick, trackIndex, tempo: (data[0] << 16) | (data[1] << 8) | data[2] });
      if (type === PORT && data.length === 1) port = data[0];
    } else if (status === 0xf0 || status === 0xf7) {
      const data = track.take(track.variable());
      events.push({ tick, trackIndex, port, data: status === 0xf0 ? Uint8Array.of(0xf0, ...data) : Uint8Array.from(data) });
    } else if (DATA_BYTES[status >> 4]) {
      running = status;
      events.push({ tick, trackIndex, port, data: Uint8Array.of(status, ...track.take(DATA_BYTES[status >> 4])) });
    } else {
      throw new Error('SMF: an event of no known kind');
    }
  }
  return events;
}

export function smfMessages(buffer) {
  const bytes = new Uint8Array(buffer);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const division = view.getUint16(12);
  const events = [];
  let at = 8 + view.getUint32(4);
  let trackIndex = 0;
  while (at + 8 <= bytes.length) {
    const size = view.getUint32(at + 4);
    if (view.getUint32(at) === 0x4d54726b) events.push(...trackEvents(reader(bytes, at + 8, Math.min(bytes.length, at + 8 + size)), trackIndex++));
    at += 8 + size;
  }
  events.sort((a, b) => a.tick - b.tick || a.trackIndex - b.trackIndex);
  // Seconds at the tempo map; a tempo change takes effect at its tick.
  let microsecondsPerQuarter = DEFAULT_MICROSECONDS_PER_QUARTER;
  let lastTick = 0;
  let seconds = 0;
  const messages = [];
  for (const event of events) {
    seconds += ((event.tick - lastTick) * microsecondsPerQuarter) / (division * 1e6);
    lastTick = event.tick;
    if (event.tempo) microsecondsPerQuarter = event.tempo;
    else messages.push({ time: seconds, data: event.data, port: event.port });
  }
  return messages;
}
