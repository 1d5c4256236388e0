// The page's built-in General MIDI bank, made from waveforms computed here:
// for each of General MIDI's 16 instrument families one looped single-cycle
// wave with an envelope of its own (bank 0, programs 0-127, eight programs to
// a family), and a drum kit on the GS map (bank 128, program 0) of short
// sounds made from decaying tones and seeded noise. The same code gives the
// same bytes, build after build.
import { GEN, absoluteCents, timecents, writeSoundFont } from './sf2.mjs';

const PEAK = 0.8 * 32767;
// Samples a cycle: enough that the highest of the waves' 16 harmonics has 16
// samples a cycle, so that the error of the linear interpolation the bank
// plays with (listen/synth.js) stays 49 dB (the brightest wave) to 66 dB
// (the piano) below the wave.
const CYCLE = 256;
// One cycle of middle C (key 60, 261.63 Hz) in CYCLE samples.
const MELODIC_RATE = Math.round(261.6256 * CYCLE);
const DRUM_RATE = 22050;

// harmonics(n) is the n-th harmonic's amplitude; the envelope in seconds and
// the sustain as an attenuation in centibels; a filter whose cutoff falls
// from bright to cutoff over the note for the struck and plucked families.
// The releases are short (a release is the time to fall by 96 dB, the last
// 40 dB of it unheard in a mix), as a voice costs as much while it fades as
// while it sounds; the filter, which costs about a fifth of a voice's time,
// is left out where a softer wave does the same.
const FAMILIES = [
  { name: 'Piano', harmonics: (n) => 1 / n ** 1.6, attack: 0.002, decay: 3.0, sustain: 600, release: 0.25, bright: 6000, cutoff: 2000 },
  { name: 'Chromatic Perc', harmonics: (n) => ({ 1: 1, 3: 0.25, 4: 0.35, 7: 0.1 })[n] ?? 0, attack: 0.001, decay: 1.2, sustain: 960, release: 0.4 },
  { name: 'Organ', harmonics: (n) => ({ 1: 1, 2: 0.8, 3: 0.6, 4: 0.5, 6: 0.35, 8: 0.3 })[n] ?? 0, attack: 0.005, decay: 0.1, sustain: 0, release: 0.06 },
  { name: 'Guitar', harmonics: (n) => 1 / n, attack: 0.002, decay: 2.0, sustain: 960, release: 0.2, bright: 5000, cutoff: 1200 },
  { name: 'Bass', harmonics: (n) => 1 / n ** 2.2, attack: 0.003, decay: 1.5, sustain: 200, release: 0.15, bright: 2500, cutoff: 700 },
  { name: 'Strings', harmonics: (n) => 1 / n ** 1.2, attack: 0.12, decay: 1.0, sustain: 30, release: 0.3 },
  { name: 'Ensemble', harmonics: (n) => (n <= 4 ? 1 / n : 1.5 / n ** 1.5), attack: 0.2, decay: 1.0, sustain: 30, release: 0.35 },
  { name: 'Brass', harmonics: (n) => 1 / n ** 0.8, attack: 0.04, decay: 0.8, sustain: 60, release: 0.15, bright: 5000, cutoff: 2500 },
  { name: 'Reed', harmonics: (n) => (n % 2 ? 1 / n : 0.25 / n), attack: 0.02, decay: 0.6, sustain: 40, release: 0.1, bright: 4000, cutoff: 3000 },
  { name: 'Pipe', harmonics: (n) => ({ 1: 1, 2: 0.15, 3: 0.06 })[n] ?? 0, attack: 0.05, decay: 0.5, sustain: 20, release: 0.15 },
  { name: 'Synth Lead', harmonics: (n) => (n % 2 ? 1 / n : 0), attack: 0.005, decay: 0.5, sustain: 20, release: 0.1 },
  { name: 'Synth Pad', harmonics: (n) => 1 / n ** 1.2, attack: 0.4, decay: 2.0, sustain: 60, release: 0.6, bright: 3000, cutoff: 1500 },
  { name: 'Synth Effects', harmonics: (n) => ((n * 7) % 5) / (5 * n), attack: 0.08, decay: 2.0, sustain: 120, release: 0.7 },
  { name: 'Ethnic', harmonics: (n) => 1 / n ** 0.7, attack: 0.001, decay: 1.2, sustain: 960, release: 0.2, bright: 6000, cutoff: 1500 },
  { name: 'Percussive', harmonics: (n) => ({ 1: 1, 2: 0.5, 5: 0.3, 9: 0.15 })[n] ?? 0, attack: 0.001, decay: 0.6, sustain: 960, release: 0.2 },
  { name: 'Sound Effects', harmonics: (n) => ((n * 13) % 7) / (7 * n ** 0.5), attack: 0.02, decay: 1.5, sustain: 200, release: 0.4 },
];
const HARMONICS = 16;

// The General MIDI program names, for the presets' names.
const PROGRAMS = [
  'Acoustic Grand', 'Bright Acoustic', 'Electric Grand', 'Honky-Tonk', 'Electric Piano 1', 'Electric Piano 2', 'Harpsichord', 'Clavi',
  'Celesta', 'Glockenspiel', 'Music Box', 'Vibraphone', 'Marimba', 'Xylophone', 'Tubular Bells', 'Dulcimer',
  'Drawbar Organ', 'Percussive Organ', 'Rock Organ', 'Church Organ', 'Reed Organ', 'Accordion', 'Harmonica', 'Tango Accordion',
  'Nylon Guitar', 'Steel Guitar', 'Jazz Guitar', 'Clean Guitar', 'Muted Guitar', 'Overdriven Guitar', 'Distortion Guitar', 'Guitar Harmonics',
  'Acoustic Bass', 'Fingered Bass', 'Picked Bass', 'Fretless Bass', 'Slap Bass 1', 'Slap Bass 2', 'Synth Bass 1', 'Synth Bass 2',
  'Violin', 'Viola', 'Cello', 'Contrabass', 'Tremolo Strings', 'Pizzicato Strings', 'Orchestral Harp', 'Timpani',
  'String Ensemble 1', 'String Ensemble 2', 'Synth Strings 1', 'Synth Strings 2', 'Choir Aahs', 'Voice Oohs', 'Synth Voice', 'Orchestra Hit',
  'Trumpet', 'Trombone', 'Tuba', 'Muted Trumpet', 'French Horn', 'Brass Section', 'Synth Brass 1', 'Synth Brass 2',
  'Soprano Sax', 'Alto Sax', 'Tenor Sax', 'Baritone Sax', 'Oboe', 'English Horn', 'Bassoon', 'Clarinet',
  'Piccolo', 'Flute', 'Recorder', 'Pan Flute', 'Blown Bottle', 'Shakuhachi', 'Whistle', 'Ocarina',
  'Square Lead', 'Saw Lead', 'Calliope Lead', 'Chiff Lead', 'Charang Lead', 'Voice Lead', 'Fifths Lead', 'Bass + Lead',
  'New Age Pad', 'Warm Pad', 'Polysynth Pad', 'Choir Pad', 'Bowed Pad', 'Metallic Pad', 'Halo Pad', 'Sweep Pad',
  'Rain', 'Soundtrack', 'Crystal', 'Atmosphere', 'Brightness', 'Goblins', 'Echoes', 'Sci-Fi',
  'Sitar', 'Banjo', 'Shamisen', 'Koto', 'Kalimba', 'Bagpipe', 'Fiddle', 'Shanai',
  'Tinkle Bell', 'Agogo', 'Steel Drums', 'Woodblock', 'Taiko Drum', 'Melodic Tom', 'Synth Drum', 'Reverse Cymbal',
  'Guitar Fret Noise', 'Breath Noise', 'Seashore', 'Bird Tweet', 'Telephone Ring', 'Helicopter', 'Applause', 'Gunshot',
];

// A seeded generator (xorshift32) of noise in -1..1.
function noiseSource(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state / 0x80000000 - 1;
  };
}

function toPcm(values) {
  const peak = values.reduce((most, value) => Math.max(most, Math.abs(value)), 0) || 1;
  return Int16Array.from(values, (value) => Math.round((value / peak) * PEAK));
}

// Four cycles of the family's wave; the middle two loop, so that the
// synthesizer's interpolation finds the wave on both sides of the loop.
function familySample(family) {
  const cycles = 4;
  const values = new Float64Array(CYCLE * cycles);
  for (let i = 0; i < values.length; ++i) {
    let value = 0;
    for (let n = 1; n <= HARMONICS; ++n) value += family.harmonics(n) * Math.sin((2 * Math.PI * n * i) / CYCLE);
    values[i] = value;
  }
  return { name: family.name, data: toPcm(values), rate: MELODIC_RATE, rootKey: 60, loop: [CYCLE, 3 * CYCLE] };
}

function familyGenerators(family) {
  const generators = [
    [GEN.keyRange, [0, 127]],
    [GEN.attackVolEnv, timecents(family.attack)],
    [GEN.decayVolEnv, timecents(family.decay)],
    [GEN.sustainVolEnv, family.sustain],
    [GEN.releaseVolEnv, timecents(family.release)],
    [GEN.sampleModes, 1],
  ];
  if (family.bright) {
    // The cutoff starts at bright and falls to cutoff with the modulation envelope.
    const sweep = absoluteCents(family.bright) - absoluteCents(family.cutoff);
    generators.push(
      [GEN.initialFilterFc, absoluteCents(family.cutoff)],
      [GEN.modEnvToFilterFc, sweep],
      [GEN.attackModEnv, timecents(0.001)],
      [GEN.decayModEnv, timecents(family.decay / 2)],
      [GEN.sustainModEnv, 1000],
      [GEN.releaseModEnv, timecents(family.release)],
    );
  }
  return generators;
}

// The drum sounds: each a function of time in seconds, a length, and noise.
const DRUM_SOUNDS = {
  kick: { seconds: 0.35, wave: (t, phase) => Math.sin(phase(50 + 110 * Math.exp(-t / 0.03))) * Math.exp(-t / 0.12) },
  snare: { seconds: 0.3, wave: (t, phase, noise) => 0.5 * Math.sin(phase(190)) * Math.exp(-t / 0.04) + noise() * Math.exp(-t / 0.07) },
  tom: { seconds: 0.4, wave: (t, phase) => Math.sin(phase(95 + 30 * Math.exp(-t / 0.05))) * Math.exp(-t / 0.18) },
  closedHat: { seconds: 0.12, highPass: 2, wave: (t, phase, noise) => noise() * Math.exp(-t / 0.025) },
  openHat: { seconds: 0.45, highPass: 2, wave: (t, phase, noise) => noise() * Math.exp(-t / 0.2) },
  crash: { seconds: 0.8, highPass: 1, wave: (t, phase, noise) => noise() * Math.exp(-t / 0.4) },
  ride: { seconds: 0.7, highPass: 1, wave: (t, phase, noise) => 0.4 * noise() * Math.exp(-t / 0.3) + 0.3 * Math.sin(phase(2900)) * Math.exp(-t / 0.4) },
  clap: { seconds: 0.25, highPass: 1, wave: (t, phase, noise) => noise() * (t < 0.03 ? (Math.floor(t / 0.01) % 2 ? 0.4 : 1) : Math.exp(-(t - 0.03) / 0.06)) },
  click: { seconds: 0.05, wave: (t, phase) => Math.sin(phase(1800)) * Math.exp(-t / 0.008) },
  bell: { seconds: 0.5, wave: (t, phase) => (Math.sign(Math.sin(phase(560))) * 0.5 + Math.sign(Math.sin(phase(845))) * 0.5) * Math.exp(-t / 0.08) },
  shaker: { seconds: 0.15, highPass: 2, wave: (t, phase, noise) => noise() * Math.min(1, t / 0.02) * Math.exp(-t / 0.04) },
  triangle: { seconds: 0.5, wave: (t, phase) => (Math.sin(phase(4200)) + 0.4 * Math.sin(phase(6900))) * Math.exp(-t / 0.3) },
};

function drumSample(name, { seconds, wave, highPass = 0 }, seed) {
  const noise = noiseSource(seed);
  const count = Math.round(seconds * DRUM_RATE);
  const values = new Float64Array(count);
  let angle = 0;
  for (let i = 0; i < count; ++i) {
    const t = i / DRUM_RATE;
    // The phase advances by the frequency asked for at each sample, so that a
    // falling pitch stays continuous.
    values[i] = wave(t, (hertz) => {
      angle += (2 * Math.PI * hertz) / DRUM_RATE;
      return angle;
    }, noise);
  }
  for (let pass = 0; pass < highPass; ++pass) {
    for (let i = count - 1; i > 0; --i) values[i] -= values[i - 1];
  }
  // A short fade at the end so that a sound cut there does not click.
  const fade = Math.min(count, 64);
  for (let i = 0; i < fade; ++i) values[count - 1 - i] *= i / fade;
  return { name, data: toPcm(values), rate: DRUM_RATE, rootKey: 60, loop: null };
}

// The GS drum map, keys 27-87: the sound, a transposition in semitones, a
// group whose sounds stop each other (the hi-hats), a pan (-500..500).
const HI_HAT = 1;
const DRUM_MAP = {
  27: ['click', 12], 28: ['clap', 3], 29: ['shaker', -5], 30: ['shaker', -8], 31: ['click', -2], 32: ['click', 5],
  33: ['click', 0], 34: ['bell', 7], 35: ['kick', -2], 36: ['kick', 0], 37: ['click', -9], 38: ['snare', 0],
  39: ['clap', 0], 40: ['snare', 2], 41: ['tom', -5, 0, -250], 42: ['closedHat', 0, HI_HAT, 150], 43: ['tom', -3, 0, -150],
  44: ['closedHat', -3, HI_HAT, 150], 45: ['tom', 0, 0, -50], 46: ['openHat', 0, HI_HAT, 150], 47: ['tom', 2, 0, 50],
  48: ['tom', 5, 0, 150], 49: ['crash', 0, 0, -200], 50: ['tom', 7, 0, 250], 51: ['ride', 0, 0, 200], 52: ['crash', -4, 0, 200],
  53: ['ride', 3, 0, 200], 54: ['shaker', 4, 0, 100], 55: ['crash', 5, 0, -100], 56: ['bell', 0, 0, 100], 57: ['crash', 2, 0, 200],
  58: ['shaker', -10], 59: ['ride', -2, 0, 200], 60: ['tom', 17, 0, 150], 61: ['tom', 12, 0, 100], 62: ['tom', 14, 0, -150],
  63: ['tom', 12, 0, -150], 64: ['tom', 8, 0, -100], 65: ['tom', 19, 0, 200], 66: ['tom', 15, 0, 200], 67: ['bell', 5, 0, -200],
  68: ['bell', 2, 0, -200], 69: ['shaker', 2, 0, 150], 70: ['shaker', 6, 0, 150], 71: ['triangle', -14, 0, -150],
  72: ['triangle', -16, 0, -150], 73: ['shaker', -3, 0, 100], 74: ['shaker', -6, 0, 100], 75: ['click', 3, 0, 150],
  76: ['click', 1, 0, 100], 77: ['click', -3, 0, 100], 78: ['tom', 24, 0, -100], 79: ['tom', 22, 0, -100],
  80: ['triangle', 0, 2, -250], 81: ['triangle', 0, 2, -250], 82: ['shaker', 0, 0, 200], 83: ['triangle', 5, 0, 100],
  84: ['triangle', 7, 0, 100], 85: ['click', 6, 0, 150], 86: ['tom', -8, 0, -50], 87: ['tom', -7, 0, -50],
};

export function generalMidiBank() {
  const samples = FAMILIES.map(familySample);
  const instruments = FAMILIES.map((family, index) => ({ name: family.name, zones: [{ generators: familyGenerators(family), sample: index }] }));

  const drumIndex = new Map();
  Object.entries(DRUM_SOUNDS).forEach(([name, sound], index) => {
    drumIndex.set(name, samples.length);
    samples.push(drumSample(name, sound, 0x5eed + index));
  });
  const drumZones = Object.entries(DRUM_MAP).map(([key, [sound, transpose, group = 0, pan = 0]]) => {
    const generators = [
      [GEN.keyRange, [Number(key), Number(key)]],
      [GEN.pan, pan],
      // Every key plays its sound at its own pitch, whatever the key.
      [GEN.scaleTuning, 0],
      [GEN.coarseTune, transpose],
      // A drum sound plays out after its note ends.
      [GEN.releaseVolEnv, timecents(1.0)],
    ];
    if (group) generators.push([GEN.exclusiveClass, group]);
    return { generators, sample: drumIndex.get(sound) };
  });
  instruments.push({ name: 'GS Standard Kit', zones: drumZones });

  const presets = PROGRAMS.map((name, program) => ({ name, bank: 0, program, zones: [{ generators: [], instrument: program >> 3 }] }));
  presets.push({ name: 'Standard Kit', bank: 128, program: 0, zones: [{ generators: [], instrument: instruments.length - 1 }] });
  return writeSoundFont({ name: 'swaygen General MIDI', samples, instruments, presets });
}
