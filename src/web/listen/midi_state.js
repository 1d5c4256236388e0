// What a song has set up by a point in it: the messages that bring a sound
// module to the state the song's earlier messages leave it in, instead of
// those messages themselves (a song may bend thousands of times before a
// bar). The SysEx that set up the module, from its last reset on (the reset
// first, a later write to the same parameter in place of an earlier one),
// and per channel the last program with the bank it was chosen from, the
// last value of each controller and of each RPN and NRPN, the last pitch
// bend and channel pressure; all in the order the song last set them.
// Notes and polyphonic pressure belong to notes, which are not sounding.
// A channel of one port is another channel than the same of another port.

const SYSEX = 0xf0;
const SYSEX_END = 0xf7;
const CONTROL_CHANGE = 0xb0;
const PROGRAM_CHANGE = 0xc0;
const CHANNEL_PRESSURE = 0xd0;
const PITCH_BEND = 0xe0;

const BANK_MSB = 0;
const BANK_LSB = 32;
const DATA_MSB = 6;
const DATA_LSB = 38;
const DATA_INCREMENT = 96;
const DATA_DECREMENT = 97;
const NRPN_LSB = 98;
const NRPN_MSB = 99;
const RPN_LSB = 100;
const RPN_MSB = 101;
const ALL_SOUND_OFF = 120;
const RESET_ALL_CONTROLLERS = 121;
const ALL_NOTES_OFF = 123;
// Controllers that hold no lasting value of their own.
const PASSING = new Set([ALL_SOUND_OFF, ALL_NOTES_OFF]);
// The mode messages that undo each other: only the last of a pair holds.
const MODE_GROUP = { 124: 'omni', 125: 'omni', 126: 'mono', 127: 'mono' };
// What Reset All Controllers resets (besides the bend and the pressure).
const RESET_BY_121 = [1, 11, 64, 65, 66, 67];

// Time on a MIDI cable: 10 bits a byte at 31,250 baud; and the time a module
// takes to carry out a reset before it takes the next message.
export const BYTE_MS = 10 / 31.25;
export const RESET_MS = 50;

const startsWith = (data, prefix) => prefix.every((byte, at) => byte === null || data[at] === byte);

// GM System On/Off and GM2 On, GS Reset and the GS system mode set, XG System On.
export function isReset(data) {
  return data[0] === SYSEX && ((startsWith(data, [SYSEX, 0x7e, null, 0x09]) && [1, 2, 3].includes(data[4]))
    || startsWith(data, [SYSEX, 0x41, null, 0x42, 0x12, 0x40, 0x00, 0x7f])
    || startsWith(data, [SYSEX, 0x41, null, 0x42, 0x12, 0x00, 0x00, 0x7f])
    || (startsWith(data, [SYSEX, 0x43, null, 0x4c, 0x00, 0x00, 0x7e]) && (data[2] & 0xf0) === 0x10));
}

// Which parameter a SysEx writes, so that a later write of it replaces an
// earlier one: Roland's data set (address and size) and Yamaha's parameter
// change; any other SysEx is replaced only by the same bytes again.
function sysexKey(data) {
  if (data[1] === 0x41 && data[3] !== 0x00 && data[4] === 0x12 && data.length > 10) {
    return `roland ${data[2]} ${data[3]} ${data[5]} ${data[6]} ${data[7]} ${data.length}`;
  }
  if (data[1] === 0x43 && (data[2] & 0xf0) === 0x10 && data.length > 8) {
    return `yamaha ${data[3]} ${data[4]} ${data[5]} ${data[6]} ${data.length}`;
  }
  return `bytes ${data.join(' ')}`;
}

function newChannel() {
  return {
    bank: {},          // the bank select values as now: {msb, lsb}
    program: null,     // {at, messages}
    controllers: new Map(),
    // The parameter chosen now and the values written to each one.
    chosen: { kind: 'rpn', rpn: {}, nrpn: {}, at: -1 },
    parameters: new Map(),
    bend: null,
    pressure: null,
    reset: null,
  };
}

const cc = (channel, controller, value) => Uint8Array.of(CONTROL_CHANGE | channel, controller, value);

// The controllers that choose an RPN or an NRPN, with the values given.
function choosing(channel, kind, msb, lsb) {
  const [msbController, lsbController] = kind === 'rpn' ? [RPN_MSB, RPN_LSB] : [NRPN_MSB, NRPN_LSB];
  const messages = [];
  if (msb !== undefined) messages.push(cc(channel, msbController, msb));
  if (lsb !== undefined) messages.push(cc(channel, lsbController, lsb));
  return messages;
}

function chosenParameter({ chosen }) {
  const { msb, lsb } = chosen[chosen.kind];
  // Unchosen, or the null parameter (127, 127), which takes no data.
  if (msb === undefined || (msb === 127 && lsb === 127)) return null;
  return { kind: chosen.kind, msb, lsb };
}

function writeData(state, controller, value, at) {
  const parameter = chosenParameter(state);
  if (!parameter) return;
  const key = `${parameter.kind} ${parameter.msb} ${parameter.lsb}`;
  const entry = state.parameters.get(key) ?? { ...parameter, value: {} };
  if (controller === DATA_MSB) entry.value.msb = value;
  else if (controller === DATA_LSB) entry.value.lsb = value;
  else entry.value.msb = Math.min(127, Math.max(0, (entry.value.msb ?? 0) + (controller === DATA_INCREMENT ? 1 : -1)));
  entry.at = at;
  state.parameters.set(key, entry);
}

function controlChange(state, controller, value, at) {
  if (PASSING.has(controller)) return;
  if (controller === RESET_ALL_CONTROLLERS) {
    state.bend = null;
    state.pressure = null;
    for (const reset of RESET_BY_121) state.controllers.delete(reset);
    state.chosen = { kind: 'rpn', rpn: {}, nrpn: {}, at };
    state.reset = at;
    return;
  }
  if (controller === RPN_MSB || controller === RPN_LSB || controller === NRPN_MSB || controller === NRPN_LSB) {
    const kind = controller === RPN_MSB || controller === RPN_LSB ? 'rpn' : 'nrpn';
    state.chosen.kind = kind;
    state.chosen[kind][controller === RPN_MSB || controller === NRPN_MSB ? 'msb' : 'lsb'] = value;
    state.chosen.at = at;
    return;
  }
  if (controller === DATA_MSB || controller === DATA_LSB || controller === DATA_INCREMENT || controller === DATA_DECREMENT) {
    writeData(state, controller, value, at);
    return;
  }
  if (controller === BANK_MSB) state.bank.msb = value;
  if (controller === BANK_LSB) state.bank.lsb = value;
  state.controllers.set(MODE_GROUP[controller] ?? controller, { at, controller, value });
}

// The messages of one channel's state, each group at the index it was last set at.
function channelGroups(channel, state) {
  const groups = [];
  if (state.reset !== null) groups.push({ at: state.reset, messages: [cc(channel, RESET_ALL_CONTROLLERS, 0)] });
  if (state.program) groups.push(state.program);
  for (const { at, controller, value } of state.controllers.values()) {
    // A bank select that came before the last program is sent with it.
    const withProgram = (controller === BANK_MSB || controller === BANK_LSB) && state.program && at < state.program.at;
    if (!withProgram) groups.push({ at, messages: [cc(channel, controller, value)] });
  }
  for (const { kind, msb, lsb, value, at } of state.parameters.values()) {
    const messages = choosing(channel, kind, msb, lsb);
    if (value.msb !== undefined) messages.push(cc(channel, DATA_MSB, value.msb));
    if (value.lsb !== undefined) messages.push(cc(channel, DATA_LSB, value.lsb));
    groups.push({ at, messages });
  }
  // The parameter chosen last stays chosen, as the song left it.
  const { chosen } = state;
  const last = chosen[chosen.kind];
  const written = state.parameters.get(`${chosen.kind} ${last.msb} ${last.lsb}`);
  const sentWithData = written && written.at > chosen.at;
  if (chosen.at >= 0 && !sentWithData && (last.msb !== undefined || last.lsb !== undefined)) {
    groups.push({ at: chosen.at, messages: choosing(channel, chosen.kind, last.msb, last.lsb) });
  }
  if (state.bend) groups.push(state.bend);
  if (state.pressure) groups.push(state.pressure);
  return groups;
}

// The state set up by messages[0..end) (messages as smf_messages.js gives
// them): the messages to send, in order, each with the port to send it on.
export function stateOnPorts(messages, end) {
  let sysex = new Map();
  let reset = null;
  let channels = new Map();
  for (let at = 0; at < end; ++at) {
    const { data, port = 0 } = messages[at];
    if (data[0] === SYSEX) {
      // A SysEx split over several events is left out: a part of one is
      // no message a module can take.
      if (data.at(-1) !== SYSEX_END) continue;
      if (isReset(data)) {
        // A reset undoes everything before it.
        reset = { at, port, messages: [data] };
        sysex = new Map();
        channels = new Map();
      } else {
        sysex.set(`${port} ${sysexKey(data)}`, { at, port, messages: [data] });
      }
      continue;
    }
    // System messages other than SysEx, and an escaped packet that is no message, hold no state.
    if (data[0] > SYSEX || data[0] < 0x80) continue;
    const channel = data[0] & 0x0f;
    const kind = data[0] & 0xf0;
    const key = `${port} ${channel}`;
    if (!channels.has(key)) channels.set(key, { channel, port, state: newChannel() });
    const { state } = channels.get(key);
    if (kind === CONTROL_CHANGE) controlChange(state, data[1], data[2], at);
    else if (kind === PROGRAM_CHANGE) {
      const bank = [];
      if (state.bank.msb !== undefined) bank.push(cc(channel, BANK_MSB, state.bank.msb));
      if (state.bank.lsb !== undefined) bank.push(cc(channel, BANK_LSB, state.bank.lsb));
      state.program = { at, messages: [...bank, data] };
    } else if (kind === PITCH_BEND) state.bend = { at, messages: [data] };
    else if (kind === CHANNEL_PRESSURE) state.pressure = { at, messages: [data] };
  }
  const groups = [...sysex.values()];
  for (const { channel, port, state } of channels.values()) {
    groups.push(...channelGroups(channel, state).map((group) => ({ ...group, port })));
  }
  groups.sort((a, b) => a.at - b.at);
  if (reset) groups.unshift(reset);
  return groups.flatMap(({ port, messages: sent }) => sent.map((data) => ({ data, port })));
}

// The same for one cable: the messages to send, whatever port each is for.
export function stateAt(messages, end) {
  return stateOnPorts(messages, end).map(({ data }) => data);
}

// When each of the messages may be sent, from `from` (ms): one after the
// other at the cable's pace, with a pause after a reset. Returns the times
// and when the last message has arrived.
export function pace(messages, from) {
  let at = from;
  const times = messages.map((data) => {
    const sentAt = at;
    at += data.length * BYTE_MS + (isReset(data) ? RESET_MS : 0);
    return sentAt;
  });
  return { times, end: at };
}
