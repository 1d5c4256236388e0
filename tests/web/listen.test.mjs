// Listening in the page: the bundled synthesizer, its audio worklet from a
// Blob URL, from file:// and from a server, with nothing fetched.
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { makeSmf, ticksAt } from './smf.mjs';
import { fileUrl, launchBrowser, openPage, pagePath, startServer } from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('the page file', () => {
  test('is under 2 MB with the synthesizer in it', async () => {
    const { size } = await stat(pagePath);
    assert.ok(size < 2 * 1024 * 1024, `${size} bytes`);
    assert.match(await readFile(pagePath, 'utf8'), /spessasynth-worklet-processor/);
  });

  test('its content security policy allows no request to anywhere', async () => {
    const page = await readFile(pagePath, 'utf8');
    const policy = page.match(/http-equiv="Content-Security-Policy"\s+content="([^"]*)"/)[1];
    const directives = new Map(policy.split(';').map((part) => part.trim().split(/\s+/)).map(([name, ...values]) => [name, values]));
    assert.deepEqual(directives.get('default-src'), ["'none'"]);
    assert.equal(directives.has('connect-src'), false);
    for (const [name, values] of directives) {
      for (const value of values) {
        assert.ok(["'none'", "'unsafe-inline'", "'wasm-unsafe-eval'", 'blob:', 'data:'].includes(value), `${name} ${value}`);
      }
    }
  });

  test('every npm package bundled into it is named, with its version, in the packages\' copyright notice', async () => {
    const lock = JSON.parse(await readFile(path.join(root, 'src/web/package-lock.json'), 'utf8'));
    const notice = await readFile(path.join(root, 'packaging/page-packages.txt'), 'utf8');
    const bundled = Object.entries(lock.packages).filter(([where, entry]) => where !== '' && !entry.dev);
    assert.ok(bundled.length >= 1);
    for (const [where, { version }] of bundled) {
      const name = where.replace(/^.*node_modules\//, '');
      assert.match(notice, new RegExp(`(^|[ ,])${name} ${version.replaceAll('.', '\\.')}([ ,]|$)`, 'm'), name);
    }
  });
});

describe('the synthesizer', () => {
  for (const where of ['file', 'http']) {
    test(`from ${where}: its worklet loads from a Blob URL and the page asks for nothing else`, async () => {
      const server = where === 'http' ? await startServer() : null;
      try {
        const url = server ? server.url : fileUrl;
        const { page, context, requests, errors } = await openPage(browser, url);
        const started = await page.evaluate(async () => {
          const context = new OfflineAudioContext(2, 4800, 48000);
          const synth = await window.swaygenListen.startSynth(context);
          return { channels: synth.channelCount, rate: context.sampleRate };
        });
        // Port A and port B.
        assert.equal(started.channels, 32);
        assert.equal(started.rate, 48000);
        assert.equal(requests[0], url);
        assert.deepEqual(requests.slice(1).filter((request) => !request.startsWith('blob:')), []);
        if (server) assert.deepEqual(server.requested, ['/swaygen.html']);
        assert.deepEqual(errors, []);
        await context.close();
      } finally {
        await server?.close();
      }
    });
  }
});

// A GS SysEx event of a song: the data set command for an address, with
// Roland's checksum.
function gsSysEx(address, data) {
  const sum = [...address, ...data].reduce((total, byte) => total + byte, 0);
  const bytes = [0x41, 0x10, 0x42, 0x12, ...address, ...data, (128 - (sum % 128)) % 128, 0xf7];
  return { tick: 0, bytes: [0xf0, bytes.length, ...bytes] };
}
const sysEx = (bytes) => ({ tick: 0, bytes: [0xf0, bytes.length, ...bytes] });
// The track on port B (its channels 1-16 are the synthesizer's 17-32).
const ON_PORT_B = { tick: 0, bytes: [0xff, 0x21, 1, 1] };
const VOLUME = 7;

// The peak of what goes to the speakers over the analyser's window.
const playedLevel = (page) => page.evaluate(() => {
  const { output } = window.swaygenListen.transport.player;
  const data = new Float32Array(output.fftSize);
  output.getFloatTimeDomainData(data);
  return Math.max(...data.map(Math.abs));
});

async function playFor(page, smf, milliseconds) {
  await page.evaluate((bytes) => window.swaygenListen.listen({ original: Uint8Array.from(bytes) }), [...smf]);
  await page.getByRole('button', { name: 'Play', exact: true }).click();
  await page.waitForTimeout(milliseconds);
  const level = await playedLevel(page);
  await page.getByRole('button', { name: 'Pause', exact: true }).click();
  return level;
}

const channelState = (page, channel) => page.evaluate(async (at) => {
  const { midiChannels } = await window.swaygenListen.transport.player.sides.original.synth.getSnapshot();
  return { efxAssign: midiChannels[at].midiParameters.efxAssign, volume: midiChannels[at].midiControllers[7] >> 7 };
}, channel);

describe('a song\'s system messages', () => {
  // Each song sends its message at its start, then plays a note on its
  // track's channel 1; reaches says where the message took effect.
  const cases = [
    { name: 'a part-A SysEx (part A01\'s level)', other: [gsSysEx([0x40, 0x11, 0x19], [100])], reaches: [0, 'volume', 100] },
    { name: 'a part-B SysEx (part B01\'s level)', other: [gsSysEx([0x50, 0x11, 0x19], [100])], reaches: [16, 'volume', 100] },
    { name: 'EFX assign for part A01', other: [gsSysEx([0x40, 0x41, 0x22], [1])], reaches: [0, 'efxAssign', true] },
    { name: 'EFX assign for part B01', other: [gsSysEx([0x50, 0x41, 0x22], [1])], reaches: [16, 'efxAssign', true] },
    { name: 'a part-A SysEx from port B, for part B01', other: [ON_PORT_B, gsSysEx([0x40, 0x11, 0x19], [100])], reaches: [16, 'volume', 100] },
    { name: 'an unknown SysEx', other: [sysEx([0x7d, 0x01, 0x02, 0x03, 0xf7])] },
    { name: 'a GS SysEx cut short', other: [sysEx([0x41, 0x10, 0x42, 0x12, 0x50, 0xf7])] },
    { name: 'a bad one: EFX assign for block B from port B, a part past B16', other: [ON_PORT_B, gsSysEx([0x50, 0x41, 0x22], [1])], skipped: true },
  ];
  const notes = [{ key: 60, velocity: 110, tick: ticksAt(0.05), ticks: ticksAt(1.5) }];
  const after = makeSmf({ notes });
  for (const { name, other, reaches, skipped = false } of cases) {
    test(`${name}: the song sounds, and so does the next one`, async () => {
      const { page, context, errors } = await openPage(browser, fileUrl);
      const level = await playFor(page, makeSmf({ notes, other }), 400);
      assert.ok(level > 0.01, `the song's level ${level}`);
      if (reaches) {
        const [channel, parameter, value] = reaches;
        assert.equal((await channelState(page, channel))[parameter], value, `${parameter} of channel ${channel + 1}`);
      }
      const state = await page.locator('#listen-state').textContent();
      assert.equal(state.includes('Some of the song\'s system messages could not be played'), skipped, state);
      assert.equal(await page.evaluate(() => window.swaygenListen.transport.player.skipped > 0), skipped);
      const next = await playFor(page, after, 400);
      assert.ok(next > 0.01, `the next song's level ${next}`);
      assert.doesNotMatch(await page.locator('#listen-state').textContent(), /system messages/);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

// The loudness of a song rendered by the page's own synthesis with the
// built-in bank: the RMS of both channels in windows of 1 ms.
async function renderedLoudness(page, smf, seconds) {
  return page.evaluate(async ({ bytes, seconds }) => {
    const channels = await window.swaygenListen.renderSong(Uint8Array.from(bytes), {
      banks: [window.swaygenListen.builtInBank()], seconds,
    });
    const window1ms = 48;
    const loudness = [];
    for (let start = 0; start + window1ms <= channels[0].length; start += window1ms) {
      let sum = 0;
      for (const channel of channels) {
        for (let i = start; i < start + window1ms; ++i) sum += channel[i] * channel[i];
      }
      loudness.push(Math.sqrt(sum / (2 * window1ms)));
    }
    return loudness;
  }, { bytes: [...smf], seconds });
}

// The largest sample of a song rendered as renderedLoudness renders it.
async function renderedPeak(page, smf, seconds) {
  return page.evaluate(async ({ bytes, seconds }) => {
    const channels = await window.swaygenListen.renderSong(Uint8Array.from(bytes), {
      banks: [window.swaygenListen.builtInBank()], seconds,
    });
    return Math.max(...channels.map((channel) => channel.reduce((most, value) => Math.max(most, Math.abs(value)), 0)));
  }, { bytes: [...smf], seconds });
}

const SILENT = 1e-4;
const peakIn = (loudness, from, to) => Math.max(...loudness.slice(Math.round(from * 1000), Math.round(to * 1000)));
// The first millisecond from `from` on whose loudness is over a tenth of the
// peak that follows within 50 ms.
function onsetAfter(loudness, from) {
  const start = Math.round(from * 1000);
  const first = loudness.findIndex((value, at) => at >= start && value > SILENT);
  const peak = Math.max(...loudness.slice(first, first + 50));
  return loudness.findIndex((value, at) => at >= first && value > peak / 10) / 1000;
}

describe('the built-in bank', () => {
  test('silent before the first note, sound where the notes are, silent after the last note\'s release', async () => {
    const { page, context, errors } = await openPage(browser, fileUrl);
    const smf = makeSmf({
      notes: [
        { channel: 0, key: 60, tick: ticksAt(0.5), ticks: ticksAt(0.5) },
        { channel: 9, key: 38, tick: ticksAt(1.5), ticks: ticksAt(0.1) },
      ],
    });
    const loudness = await renderedLoudness(page, smf, 4);
    assert.ok(peakIn(loudness, 0, 0.49) < SILENT, 'before the first note');
    assert.ok(peakIn(loudness, 0.5, 1.0) > 0.01, 'the piano note');
    assert.ok(Math.abs(onsetAfter(loudness, 0) - 0.5) <= 0.003, `piano onset ${onsetAfter(loudness, 0)}`);
    assert.ok(Math.abs(onsetAfter(loudness, 1.45) - 1.5) <= 0.003, `snare onset ${onsetAfter(loudness, 1.45)}`);
    assert.ok(peakIn(loudness, 3.5, 4) < SILENT, `after the release: ${peakIn(loudness, 3.5, 4)}`);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('every instrument family and every key of the GS drum map sounds', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    const families = Array.from({ length: 16 }, (_, family) => family);
    const drums = Array.from({ length: 87 - 27 + 1 }, (_, index) => 27 + index);
    const step = 0.5;
    const notes = [];
    const other = [];
    // The families one after the other on channel 1, each chosen by a program change.
    families.forEach((family) => {
      const tick = ticksAt(family * step);
      other.push({ tick, bytes: [0xc0, family * 8] });
      notes.push({ channel: 0, key: 60, tick, ticks: ticksAt(0.3) });
    });
    const drumStart = families.length * step;
    drums.forEach((key, index) => notes.push({ channel: 9, key, tick: ticksAt(drumStart + index * 0.25), ticks: ticksAt(0.05) }));
    const smf = makeSmf({ notes, other });
    const loudness = await renderedLoudness(page, smf, drumStart + drums.length * 0.25 + 0.5);
    for (const family of families) {
      assert.ok(peakIn(loudness, family * step, family * step + 0.3) > 0.005, `family ${family}`);
    }
    drums.forEach((key, index) => {
      const at = drumStart + index * 0.25;
      assert.ok(peakIn(loudness, at, at + 0.05) > 0.005, `drum key ${key}`);
    });
    await context.close();
  });

  test('a song that sends to the reverb is heard with its reverb; one that sends nothing, not', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    const notes = [{ channel: 0, key: 60, velocity: 127, tick: ticksAt(0.5), ticks: ticksAt(0.5) }];
    const dry = await renderedLoudness(page, makeSmf({ notes }), 2.5);
    const wet = await renderedLoudness(page, makeSmf({ notes, other: [{ tick: 0, bytes: [0xb0, 91, 127] }] }), 2.5);
    // The piano's release is over by 1.3 s; the reverb's tail goes on.
    assert.ok(peakIn(dry, 1.4, 2.0) < SILENT, `dry after the release: ${peakIn(dry, 1.4, 2.0)}`);
    assert.ok(peakIn(wet, 1.4, 2.0) > 10 * SILENT, `the reverb after the release: ${peakIn(wet, 1.4, 2.0)}`);
    await context.close();
  });

  test('a file that is no MIDI file fails the render instead of leaving it waiting', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    const outcome = await page.evaluate(async () => {
      const rendering = window.swaygenListen.renderSong(Uint8Array.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 1, 2, 3]), {
        banks: [window.swaygenListen.builtInBank(), window.swaygenListen.builtInBank()], seconds: 1,
      });
      const waited = new Promise((resolve) => { setTimeout(() => resolve('still waiting'), 10000); });
      return Promise.race([rendering.then(() => 'rendered', () => 'failed'), waited]);
    });
    assert.equal(outcome, 'failed');
    await context.close();
  });

  test('a dense song stays within full scale', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    // Every channel at full volume, six notes at once at full velocity, on a
    // family of its own, twice.
    const other = [];
    const notes = [];
    for (let channel = 0; channel < 16; ++channel) {
      other.push({ tick: 0, bytes: [0xb0 | channel, 7, 127] }, { tick: 0, bytes: [0xc0 | channel, channel * 8] });
      for (const start of [0.2, 1.2]) {
        for (let note = 0; note < 6; ++note) {
          const key = channel === 9 ? [35, 38, 42, 49, 51, 57][note] : 36 + channel * 2 + note * 5;
          notes.push({ channel, key, velocity: 127, tick: ticksAt(start), ticks: ticksAt(0.8) });
        }
      }
    }
    const peak = await renderedPeak(page, makeSmf({ notes, other }), 2.5);
    assert.ok(peak > 0.5 && peak <= 1, `peak ${peak}`);
    await context.close();
  });

  test('a note moved in time sounds where it was moved to, not where it was', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    const original = makeSmf({ notes: [{ key: 64, tick: ticksAt(0.5), ticks: ticksAt(0.2) }, { key: 67, tick: ticksAt(1.5), ticks: ticksAt(0.2) }] });
    const changed = makeSmf({ notes: [{ key: 64, tick: ticksAt(0.54), ticks: ticksAt(0.2) }, { key: 67, tick: ticksAt(1.47), ticks: ticksAt(0.2) }] });
    const [before, after] = [await renderedLoudness(page, original, 2.5), await renderedLoudness(page, changed, 2.5)];
    assert.ok(Math.abs(onsetAfter(before, 0) - 0.5) <= 0.003);
    assert.ok(Math.abs(onsetAfter(after, 0) - 0.54) <= 0.003, `${onsetAfter(after, 0)}`);
    assert.ok(peakIn(after, 0.5, 0.535) < SILENT, 'nothing where the first note was');
    assert.ok(Math.abs(onsetAfter(after, 1.0) - 1.47) <= 0.003, `${onsetAfter(after, 1.0)}`);
    assert.ok(Math.abs(onsetAfter(before, 1.0) - 1.5) <= 0.003);
    await context.close();
  });
});
