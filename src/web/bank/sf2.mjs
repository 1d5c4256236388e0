// A SoundFont 2 file written from plain records: samples (16-bit mono PCM),
// instruments (zones of generators, each with a sample) and presets (zones,
// each with an instrument). Field sizes as the SoundFont 2.01 format lays
// them out, little-endian.

// Generator numbers used here.
export const GEN = {
  initialFilterFc: 8,
  initialFilterQ: 9,
  modEnvToFilterFc: 11,
  pan: 17,
  attackModEnv: 26,
  decayModEnv: 28,
  sustainModEnv: 29,
  releaseModEnv: 30,
  attackVolEnv: 34,
  holdVolEnv: 35,
  decayVolEnv: 36,
  sustainVolEnv: 37,
  releaseVolEnv: 38,
  instrument: 41,
  keyRange: 43,
  initialAttenuation: 48,
  coarseTune: 51,
  sampleID: 53,
  sampleModes: 54,
  scaleTuning: 56,
  exclusiveClass: 57,
  overridingRootKey: 58,
};

// Zero samples after each sample, as the format asks.
const SAMPLE_PAD = 46;
const PHDR_SIZE = 38;
const BAG_SIZE = 4;
const MOD_SIZE = 10;
const GEN_SIZE = 4;
const INST_SIZE = 22;
const SHDR_SIZE = 46;
const NAME_SIZE = 20;
const MONO_SAMPLE = 1;

// Seconds as timecents, the unit of the envelope generators.
export const timecents = (seconds) => Math.round(1200 * Math.log2(seconds));
// Hertz as absolute cents, the unit of the filter's cutoff.
export const absoluteCents = (hertz) => Math.round(1200 * Math.log2(hertz / 8.176));

class Writer {
  constructor(size) {
    this.bytes = new Uint8Array(size);
    this.view = new DataView(this.bytes.buffer);
    this.at = 0;
  }

  u8(value) { this.view.setUint8(this.at, value); this.at += 1; }
  i8(value) { this.view.setInt8(this.at, value); this.at += 1; }
  u16(value) { this.view.setUint16(this.at, value, true); this.at += 2; }
  i16(value) { this.view.setInt16(this.at, value, true); this.at += 2; }
  u32(value) { this.view.setUint32(this.at, value, true); this.at += 4; }

  text(value, size) {
    for (let i = 0; i < size; ++i) this.u8(i < value.length ? value.charCodeAt(i) & 0x7f : 0);
  }
}

function chunk(id, body) {
  const writer = new Writer(8 + body.length + (body.length & 1));
  writer.text(id, 4);
  writer.u32(body.length);
  writer.bytes.set(body, 8);
  return writer.bytes;
}

function list(type, parts) {
  const size = parts.reduce((total, part) => total + part.length, 4);
  const body = new Uint8Array(size);
  body.set(new TextEncoder().encode(type), 0);
  let at = 4;
  for (const part of parts) {
    body.set(part, at);
    at += part.length;
  }
  return body;
}

function records(count, size, write) {
  const writer = new Writer(count * size);
  write(writer);
  if (writer.at !== count * size) throw new Error('sf2: a record of the wrong size');
  return writer.bytes;
}

function zeroTerminatedText(value) {
  const body = new Uint8Array(value.length + 2 - (value.length & 1));
  body.set(new TextEncoder().encode(value), 0);
  return body;
}

// A generator's amount: a key range is two bytes, everything else a signed
// 16-bit number.
function writeGenerator(writer, [operator, amount]) {
  writer.u16(operator);
  if (operator === GEN.keyRange) {
    writer.u8(amount[0]);
    writer.u8(amount[1]);
  } else {
    writer.i16(amount);
  }
}

// The zones of presets or instruments as bag and generator records, each
// zone's generators ended by the one naming its instrument or sample.
function zoneRecords(owners, target) {
  const bags = [];
  const generators = [];
  for (const owner of owners) {
    owner.firstBag = bags.length;
    for (const zone of owner.zones) {
      bags.push(generators.length);
      generators.push(...zone.generators, [target, zone[target === GEN.instrument ? 'instrument' : 'sample']]);
    }
  }
  const bag = records(bags.length + 1, BAG_SIZE, (writer) => {
    for (const first of [...bags, generators.length]) {
      writer.u16(first);
      writer.u16(0);
    }
  });
  const gen = records(generators.length + 1, GEN_SIZE, (writer) => {
    for (const generator of generators) writeGenerator(writer, generator);
    writer.u32(0);
  });
  return { bag, gen, bagCount: bags.length };
}

// samples: [{name, data: Int16Array, rate, rootKey, loop: [start, end] | null}]
// instruments: [{name, zones: [{generators: [[GEN.x, amount]...], sample: index}]}]
// presets: [{name, bank, program, zones: [{generators, instrument: index}]}]
export function writeSoundFont({ name, samples, instruments, presets }) {
  const totalSamples = samples.reduce((total, sample) => total + sample.data.length + SAMPLE_PAD, 0);
  const smpl = new Writer(totalSamples * 2);
  const starts = [];
  for (const sample of samples) {
    starts.push(smpl.at / 2);
    for (const value of sample.data) smpl.i16(value);
    smpl.at += SAMPLE_PAD * 2;
  }

  const presetZones = zoneRecords(presets, GEN.instrument);
  const instrumentZones = zoneRecords(instruments, GEN.sampleID);
  const phdr = records(presets.length + 1, PHDR_SIZE, (writer) => {
    for (const preset of presets) {
      writer.text(preset.name, NAME_SIZE);
      writer.u16(preset.program);
      writer.u16(preset.bank);
      writer.u16(preset.firstBag);
      writer.u32(0);
      writer.u32(0);
      writer.u32(0);
    }
    writer.text('EOP', NAME_SIZE);
    writer.u16(0);
    writer.u16(0);
    writer.u16(presetZones.bagCount);
    writer.u32(0);
    writer.u32(0);
    writer.u32(0);
  });
  const inst = records(instruments.length + 1, INST_SIZE, (writer) => {
    for (const instrument of instruments) {
      writer.text(instrument.name, NAME_SIZE);
      writer.u16(instrument.firstBag);
    }
    writer.text('EOI', NAME_SIZE);
    writer.u16(instrumentZones.bagCount);
  });
  const shdr = records(samples.length + 1, SHDR_SIZE, (writer) => {
    samples.forEach((sample, index) => {
      const start = starts[index];
      const [loopStart, loopEnd] = sample.loop ?? [0, 0];
      writer.text(sample.name, NAME_SIZE);
      writer.u32(start);
      writer.u32(start + sample.data.length);
      writer.u32(start + loopStart);
      writer.u32(start + loopEnd);
      writer.u32(sample.rate);
      writer.u8(sample.rootKey);
      writer.i8(0);
      writer.u16(0);
      writer.u16(MONO_SAMPLE);
    });
    writer.text('EOS', NAME_SIZE);
    writer.at += SHDR_SIZE - NAME_SIZE;
  });
  const emptyModulators = records(1, MOD_SIZE, (writer) => { writer.at += MOD_SIZE; });

  const version = records(1, 4, (writer) => { writer.u16(2); writer.u16(1); });
  const info = list('INFO', [
    chunk('ifil', version),
    chunk('isng', zeroTerminatedText('EMU8000')),
    chunk('INAM', zeroTerminatedText(name)),
  ]);
  const sdta = list('sdta', [chunk('smpl', smpl.bytes)]);
  const pdta = list('pdta', [
    chunk('phdr', phdr), chunk('pbag', presetZones.bag), chunk('pmod', emptyModulators), chunk('pgen', presetZones.gen),
    chunk('inst', inst), chunk('ibag', instrumentZones.bag), chunk('imod', emptyModulators), chunk('igen', instrumentZones.gen),
    chunk('shdr', shdr),
  ]);
  return chunk('RIFF', list('sfbk', [chunk('LIST', info), chunk('LIST', sdta), chunk('LIST', pdta)]));
}
