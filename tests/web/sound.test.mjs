// The sound chosen in the page: the user's own SoundFont (kept in the
// browser, used again after a reload, never sent anywhere), and a MIDI
// output port through Web MIDI (a stand-in requestMIDIAccess records what
// the page sends).
import assert from 'node:assert/strict';
import { mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { GEN, writeSoundFont } from '../../src/web/bank/sf2.mjs';
import { makeSmf, ticksAt } from './smf.mjs';
import { fileUrl, launchBrowser, openPage, pagePath, startServer } from './support.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// A SoundFont of one preset, "Tiny Sine": a looped sine wave.
async function tinySoundFont() {
  const cycle = 64;
  const data = Int16Array.from({ length: cycle * 4 }, (_, i) => Math.round(20000 * Math.sin((2 * Math.PI * i) / cycle)));
  const bytes = writeSoundFont({
    name: 'tiny',
    samples: [{ name: 'sine', data, rate: Math.round(261.6256 * cycle), rootKey: 60, loop: [cycle, 3 * cycle] }],
    instruments: [{ name: 'sine', zones: [{ generators: [[GEN.keyRange, [0, 127]], [GEN.sampleModes, 1]], sample: 0 }] }],
    presets: [{ name: 'Tiny Sine', bank: 0, program: 0, zones: [{ generators: [], instrument: 0 }] }],
  });
  const folder = await mkdtemp(path.join(tmpdir(), 'swaygen-sf2-'));
  const file = path.join(folder, 'tiny.sf2');
  await writeFile(file, bytes);
  return file;
}

const song = (seconds) => makeSmf({
  notes: Array.from({ length: seconds * 2 }, (_, i) => ({ key: 60, tick: ticksAt(i * 0.5), ticks: ticksAt(0.4) })),
});

async function listenTo(page, smf) {
  await page.evaluate((bytes) => window.swaygenListen.listen({ original: Uint8Array.from(bytes) }), [...smf]);
}

const presetNames = (page, side = 'original') => page.evaluate((of) => window.swaygenListen.transport.player.sides[of].synth.presetList.map((preset) => preset.name), side);

describe('your SoundFont', () => {
  test('is used, remembered after a reload, and nothing is requested from the network', async () => {
    const server = await startServer();
    const { page, context, requests } = await openPage(browser, server.url);
    await listenTo(page, song(4));
    assert.ok((await presetNames(page)).includes('Acoustic Grand'));
    await page.getByLabel(/^Your SoundFont \(/).setInputFiles(await tinySoundFont());
    await page.locator('#listen-state').filter({ hasText: 'Playing with: Your SoundFont: tiny.sf2.' }).waitFor();
    assert.equal(await page.getByRole('combobox', { name: 'Sound' }).inputValue(), 'soundfont');
    // Both songs' synthesizers play it (the second shares the bank the first read).
    assert.deepEqual(await presetNames(page), ['Tiny Sine']);
    assert.deepEqual(await presetNames(page, 'changed'), ['Tiny Sine']);
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.waitForTimeout(300);
    const level = await page.evaluate(() => {
      const { output } = window.swaygenListen.transport.player;
      const data = new Float32Array(output.fftSize);
      output.getFloatTimeDomainData(data);
      return Math.max(...data.map(Math.abs));
    });
    assert.ok(level > 0.01, `${level}`);

    await page.reload();
    await page.waitForSelector('body[data-engine="ready"]');
    await listenTo(page, song(4));
    assert.equal(await page.getByRole('combobox', { name: 'Sound' }).inputValue(), 'soundfont');
    assert.match(await page.locator('#listen-state').textContent(), /tiny\.sf2/);
    assert.deepEqual(await presetNames(page), ['Tiny Sine']);
    // Back to the built-in bank.
    await page.getByRole('combobox', { name: 'Sound' }).selectOption('builtin');
    await page.locator('#listen-state').filter({ hasText: 'Built-in General MIDI bank' }).waitFor();
    assert.ok((await presetNames(page)).includes('Acoustic Grand'));
    assert.deepEqual(requests.filter((request) => !request.startsWith('blob:') && !request.startsWith('data:') && request !== server.url), []);
    assert.deepEqual(server.requested, ['/swaygen.html', '/swaygen.html']);
    await context.close();
    await server.close();
  });

  test('a file that is not a SoundFont is refused and the bank stays', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    await listenTo(page, song(2));
    await page.getByLabel(/^Your SoundFont \(/).setInputFiles({ name: 'nothing.sf2', mimeType: 'application/octet-stream', buffer: Buffer.from('RIFF nonsense') });
    await page.locator('#listen-state').filter({ hasText: 'nothing.sf2 is not a SoundFont' }).waitFor();
    assert.equal(await page.getByRole('combobox', { name: 'Sound' }).inputValue(), 'builtin');
    await context.close();
  });
});

// The level of what goes to the speakers: the peak over the analyser's window.
const outputLevel = (page) => page.evaluate(() => {
  const { output } = window.swaygenListen.transport.player;
  const data = new Float32Array(output.fftSize);
  output.getFloatTimeDomainData(data);
  return Math.max(...data.map(Math.abs));
});

describe('your SoundFont and songs chosen close together', () => {
  // The SoundFont, then a song after a pause of each length, and the other
  // way round: each time the transport ends up playing with the SoundFont.
  const pauses = [0, 10, 30, 60, 120, 250];
  for (const order of ['SoundFont first', 'song first']) {
    test(`${order}, ${pauses.join(', ')} ms apart: Play plays with it`, async () => {
      const soundFont = await tinySoundFont();
      for (const pause of pauses) {
        const { page, context, errors } = await openPage(browser, fileUrl);
        const chooseSoundFont = () => page.getByLabel(/^Your SoundFont \(/).setInputFiles(soundFont);
        const chooseSong = () => page.evaluate((bytes) => { window.swaygenListen.listen({ original: Uint8Array.from(bytes) }); }, [...song(4)]);
        const [first, second] = order === 'SoundFont first' ? [chooseSoundFont, chooseSong] : [chooseSong, chooseSoundFont];
        await first();
        await page.waitForTimeout(pause);
        await second();
        await page.locator('#listen-state').filter({ hasText: 'Playing with: Your SoundFont: tiny.sf2.' }).waitFor({ timeout: 10000 });
        const play = page.getByRole('button', { name: 'Play', exact: true });
        await page.waitForFunction(() => !document.getElementById('listen-play').disabled, null, { timeout: 10000 });
        await play.click();
        await page.waitForSelector('body[data-listen="playing"]');
        await page.waitForTimeout(300);
        assert.ok(await outputLevel(page) > 0.01, `${pause} ms: the output's level ${await outputLevel(page)}`);
        assert.deepEqual(await presetNames(page), ['Tiny Sine'], `${pause} ms`);
        assert.deepEqual(errors, [], `${pause} ms`);
        await context.close();
      }
    });
  }
});

describe('your SoundFont where the browser will not keep it', () => {
  // As a private window or a full disk does with a large SoundFont: the
  // transaction that would keep it is aborted, with no event at its request.
  async function refusingStorage(context) {
    await context.addInitScript(() => {
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function refusing(value, key) {
        if (!(value?.bytes instanceof ArrayBuffer)) return put.call(this, value, key);
        const { transaction } = this;
        queueMicrotask(() => transaction.abort());
        return {};
      };
    });
  }

  test('plays for this visit, the page says it will not be remembered, and after a reload the built-in bank is used', async () => {
    const context = await browser.newContext();
    await refusingStorage(context);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(fileUrl);
    await page.waitForSelector('body[data-engine="ready"]');
    await listenTo(page, song(4));
    await page.getByLabel(/^Your SoundFont \(/).setInputFiles(await tinySoundFont());
    const state = page.locator('#listen-state');
    await state.filter({ hasText: 'Playing with: Your SoundFont: tiny.sf2.' }).waitFor({ timeout: 10000 });
    assert.match(await state.textContent(), /tiny\.sf2.*will not be remembered/);
    assert.equal(await page.getByRole('combobox', { name: 'Sound' }).inputValue(), 'soundfont');
    assert.deepEqual(await presetNames(page), ['Tiny Sine']);
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.waitForTimeout(300);
    assert.ok(await outputLevel(page) > 0.01, `the output's level ${await outputLevel(page)}`);

    await page.reload();
    await page.waitForSelector('body[data-engine="ready"]');
    await listenTo(page, song(2));
    await state.filter({ hasText: 'Built-in General MIDI bank' }).waitFor();
    assert.equal(await page.getByRole('combobox', { name: 'Sound' }).inputValue(), 'builtin');
    assert.ok((await presetNames(page)).includes('Acoustic Grand'));
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('the built-in bank', () => {
  // Every request the context makes is caught: the page itself is served
  // from its bytes (for http, at an address where nothing listens), any
  // other is aborted and recorded; after loading the context is offline too.
  for (const where of ['file', 'http']) {
    test(`plays from ${where} with the network blocked, and nothing is requested`, async () => {
      const url = where === 'http' ? 'http://127.0.0.1:9/swaygen.html' : fileUrl;
      const context = await browser.newContext();
      const blocked = [];
      const pageBytes = await readFile(pagePath);
      await context.route(() => true, (route) => {
        const requested = route.request().url();
        if (requested === url) return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: pageBytes });
        blocked.push(requested);
        return route.abort('internetdisconnected');
      });
      const requests = [];
      context.on('request', (request) => requests.push(request.url()));
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error));
      await page.goto(url);
      await page.waitForSelector('body[data-engine="ready"]');
      await context.setOffline(true);
      await listenTo(page, song(4));
      await page.locator('#listen-state').filter({ hasText: 'Built-in General MIDI bank' }).waitFor();
      await page.getByRole('button', { name: 'Play', exact: true }).click();
      await page.waitForTimeout(300);
      const level = await outputLevel(page);
      assert.ok(level > 0.01, `the output's level ${level}`);
      assert.deepEqual(blocked, []);
      assert.deepEqual(requests.filter((request) => request !== url && !request.startsWith('blob:') && !request.startsWith('data:')), []);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

// A stand-in for Web MIDI with one output port, "Test Synth", recording
// every message sent with its timestamp (or the time it was sent).
async function withMidiOutput(context) {
  await context.addInitScript(() => {
    window.midiSent = [];
    const port = {
      id: 'test-port', name: 'Test Synth', type: 'output',
      send(data, timestamp) { window.midiSent.push({ data: [...data], at: timestamp ?? performance.now() }); },
    };
    navigator.requestMIDIAccess = async () => ({ outputs: new Map([[port.id, port]]), inputs: new Map(), addEventListener() {} });
  });
}

describe('a MIDI output', () => {
  test('gets exactly the song\'s messages in order at their times, and all notes off on Stop', async () => {
    const context = await browser.newContext();
    await withMidiOutput(context);
    const page = await context.newPage();
    await page.goto(fileUrl);
    await page.waitForSelector('body[data-engine="ready"]');
    // A tempo change halfway: the second half's times follow it.
    const sysex = [0xf0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7f, 0x00, 0x41, 0xf7];
    const smf = makeSmf({
      notes: [{ channel: 0, key: 60, tick: 0, ticks: 240 }, { channel: 1, key: 64, tick: 480, ticks: 240 }, { channel: 9, key: 38, tick: 960, ticks: 60 }],
      other: [
        { tick: 0, bytes: [0xf0, sysex.length - 1, ...sysex.slice(1)] },
        { tick: 0, bytes: [0xc1, 40] },
        { tick: 480, bytes: [0xb1, 7, 90] },
        { tick: 720, bytes: [0xff, 0x51, 3, 0x03, 0xd0, 0x90] },
      ],
    });
    await listenTo(page, smf);
    await page.getByRole('combobox', { name: 'Sound' }).selectOption({ label: 'Test Synth' });
    await page.locator('#listen-state').filter({ hasText: 'Playing with: Test Synth.' }).waitFor();
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.waitForSelector('body[data-listen="paused"]', { timeout: 5000 });
    const sent = await page.evaluate(() => window.midiSent);
    // At 120 quarter notes a minute, then 240 from tick 720: tick 960 is at 0.75 + 0.125 s.
    const expected = [
      [0, sysex], [0, [0xc1, 40]], [0, [0x90, 60, 100]], [0.25, [0x80, 60, 0]], [0.5, [0xb1, 7, 90]], [0.5, [0x91, 64, 100]],
      [0.75, [0x81, 64, 0]], [0.875, [0x99, 38, 100]], [0.875 + 60 / 1920, [0x89, 38, 0]],
    ];
    const song = sent.filter(({ data }) => !(data[0] >= 0xb0 && data[0] < 0xc0 && (data[1] === 123 || data[1] === 121)));
    assert.deepEqual(song.map(({ data }) => data), expected.map(([, data]) => data));
    const start = song[0].at;
    song.forEach(({ at }, index) => {
      assert.ok(Math.abs(at - start - expected[index][0] * 1000) <= 2, `message ${index} at ${at - start} ms, not ${expected[index][0] * 1000}`);
    });
    // Stop while playing: all notes off and all controllers reset on channels 1, 2 and 10, after what was sent.
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.waitForTimeout(100);
    const before = await page.evaluate(() => window.midiSent.length);
    await page.getByRole('button', { name: 'Stop', exact: true }).click();
    const stopped = (await page.evaluate(() => window.midiSent)).slice(before);
    for (const channel of [0, 1, 9]) {
      assert.ok(stopped.some(({ data }) => data[0] === (0xb0 | channel) && data[1] === 123), `all notes off on ${channel + 1}`);
      assert.ok(stopped.some(({ data }) => data[0] === (0xb0 | channel) && data[1] === 121), `reset on ${channel + 1}`);
    }
    const lastNote = Math.max(...(await page.evaluate(() => window.midiSent)).slice(0, before).map(({ at }) => at));
    assert.ok(stopped.every(({ at }) => at >= lastNote));
    await context.close();
  });

  test('a page without Web MIDI offers no MIDI output', async () => {
    const context = await browser.newContext();
    await context.addInitScript(() => { delete Navigator.prototype.requestMIDIAccess; });
    const page = await context.newPage();
    await page.goto(fileUrl);
    await page.waitForSelector('body[data-engine="ready"]');
    await listenTo(page, song(2));
    const options = await page.getByRole('combobox', { name: 'Sound' }).locator('option').allTextContents();
    assert.deepEqual(options, ['Built-in General MIDI bank']);
    await context.close();
  });
});

// A Roland data set (DT1) with its checksum, as an SMF SysEx event's bytes.
function rolandSet(address, data) {
  const sum = [...address, ...data].reduce((total, byte) => total + byte, 0);
  return [0x41, 0x10, 0x42, 0x12, ...address, ...data, (128 - (sum % 128)) % 128, 0xf7];
}
const sysexEvent = (tick, body) => ({ tick, bytes: [0xf0, body.length, ...body] });
const GS_RESET = [0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7f, 0x00, 0x41, 0xf7];

// A song that sets up the module, then bends channel 1 every 6 ticks (160
// times a second) and presses channel 2 once a second, under a note every
// half second; with a part of the second block (B01-B16) set up, or not.
function settingUpSong({ secondBlock = true } = {}) {
  const other = [
    sysexEvent(0, GS_RESET),
    { tick: 10, bytes: [0xb0, 7, 50] },
    sysexEvent(20, rolandSet([0x40, 0x01, 0x30], [0x00])),
    { tick: 30, bytes: [0xb0, 0, 8] }, { tick: 31, bytes: [0xb0, 32, 0] }, { tick: 40, bytes: [0xc0, 25] },
    { tick: 50, bytes: [0xb0, 101, 0] }, { tick: 51, bytes: [0xb0, 100, 0] }, { tick: 52, bytes: [0xb0, 6, 12] }, { tick: 53, bytes: [0xb0, 38, 0] },
    { tick: 60, bytes: [0xb0, 99, 1] }, { tick: 61, bytes: [0xb0, 98, 8] }, { tick: 62, bytes: [0xb0, 6, 70] },
    sysexEvent(70, rolandSet([0x40, 0x01, 0x30], [0x04])),
    ...(secondBlock ? [sysexEvent(80, rolandSet([0x50, 0x40, 0x22], [0x01]))] : []),
    { tick: 90, bytes: [0xb0, 10, 30] }, { tick: 100, bytes: [0xb0, 7, 100] },
    { tick: 300, bytes: [0xc1, 48] }, { tick: 500, bytes: [0xb0, 0, 16] },
  ];
  for (let tick = 200; tick < ticksAt(15); tick += 6) other.push({ tick, bytes: [0xe0, tick % 128, (tick >> 7) % 128] });
  for (let tick = 150; tick < ticksAt(15); tick += 960) other.push({ tick, bytes: [0xd1, (tick >> 4) % 128] });
  const notes = Array.from({ length: 30 }, (_, i) => ({ channel: 0, key: 60, tick: ticksAt(i * 0.5), ticks: ticksAt(0.5) }));
  return makeSmf({ notes, other });
}

async function openWithMidiOutput() {
  const context = await browser.newContext();
  await withMidiOutput(context);
  const page = await context.newPage();
  await page.goto(fileUrl);
  await page.waitForSelector('body[data-engine="ready"]');
  return { context, page };
}

const isNoteMessage = (data) => data[0] >= 0x80 && data[0] < 0xa0;

describe('a MIDI output, played from within a song', () => {
  test('gets the state the song has set up there, at the cable\'s pace, not every message before it', async () => {
    const { context, page } = await openWithMidiOutput();
    const smf = settingUpSong();
    await page.evaluate((bytes) => window.swaygenListen.listen({ original: Uint8Array.from(bytes), changed: Uint8Array.from(bytes) }), [...smf]);
    await page.getByRole('combobox', { name: 'Sound' }).selectOption({ label: 'Test Synth' });
    await page.locator('#listen-state').filter({ hasText: 'Playing with: Test Synth.' }).waitFor();
    await page.locator('#listen-position').fill('12');
    const before = await page.evaluate(() => window.midiSent.length);
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.waitForTimeout(700);
    const sent = (await page.evaluate(() => window.midiSent)).slice(before);
    // The last bend before 12 s is at tick 11516, the last pressure at 10710.
    const expected = [
      [0xf0, ...GS_RESET],
      [0xb0, 0, 8], [0xb0, 32, 0], [0xc0, 25],
      [0xb0, 101, 0], [0xb0, 100, 0], [0xb0, 6, 12], [0xb0, 38, 0],
      [0xb0, 99, 1], [0xb0, 98, 8], [0xb0, 6, 70],
      [0xf0, ...rolandSet([0x40, 0x01, 0x30], [0x04])],
      [0xf0, ...rolandSet([0x50, 0x40, 0x22], [0x01])],
      [0xb0, 10, 30], [0xb0, 7, 100],
      [0xc1, 48], [0xb0, 0, 16],
      [0xd1, (10710 >> 4) % 128],
      [0xe0, 11516 % 128, (11516 >> 7) % 128],
    ];
    const state = sent.slice(0, expected.length);
    assert.deepEqual(state.map(({ data }) => data), expected);
    // Then the song's own messages from 12 s: its notes and bends, nothing from before.
    const song = sent.slice(expected.length);
    assert.ok(song.some(({ data }) => isNoteMessage(data)));
    assert.ok(song.every(({ data }) => isNoteMessage(data) || data[0] === 0xd1 || (data[0] === 0xe0 && data[1] + 128 * data[2] > 11516)));
    // One after the other at 31,250 baud, the reset given 50 ms; the song goes on after the state.
    for (let i = 1; i < state.length; ++i) {
      const cable = (state[i - 1].data.length * 10) / 31.25 + (i === 1 ? 50 : 0);
      assert.ok(state[i].at - state[i - 1].at >= cable - 0.01, `message ${i} ${state[i].at - state[i - 1].at} ms after the one before`);
    }
    assert.ok(song[0].at >= state.at(-1).at + 0.9, 'the song after the state');
    assert.ok(state.at(-1).at - state[0].at < 100, `the state takes ${state.at(-1).at - state[0].at} ms`);

    // A switch while playing: all notes off and controllers reset, the
    // other song's state, and its next 100 ms, not its 1,800 bends before.
    const switched = await page.evaluate(() => {
      const from = window.midiSent.length;
      document.getElementById('listen-changed').click();
      return window.midiSent.slice(from).map(({ data }) => data);
    });
    assert.equal(switched.filter((data) => data[0] === 0xf0 && data[5] === 0x40 && data[6] === 0x00 && data[7] === 0x7f).length, 1);
    assert.ok(switched.length < 60, `${switched.length} messages at the switch`);
    await page.getByRole('button', { name: 'Pause', exact: true }).click();
    await context.close();
  });
  // Songs whose state at 1 s is all that is sent before their one note at 1.5 s.
  const XG_ON = [0x43, 0x10, 0x4c, 0x00, 0x00, 0x7e, 0x00, 0xf7];
  const stateCases = [
    ['a reset undoes what came before it', [
      { tick: 0, bytes: [0xb0, 7, 30] }, { tick: 1, bytes: [0xe0, 0, 80] }, sysexEvent(2, rolandSet([0x40, 0x01, 0x30], [0x02])),
      sysexEvent(10, XG_ON), { tick: 20, bytes: [0xb0, 10, 20] },
    ], [[0xf0, ...XG_ON], [0xb0, 10, 20]]],
    ['Reset All Controllers undoes the bend and the controllers it resets, not the volume', [
      { tick: 0, bytes: [0xb0, 1, 50] }, { tick: 1, bytes: [0xb0, 7, 90] }, { tick: 2, bytes: [0xe0, 0, 80] }, { tick: 3, bytes: [0xb0, 121, 0] },
      { tick: 4, bytes: [0xb0, 11, 100] },
    ], [[0xb0, 7, 90], [0xb0, 121, 0], [0xb0, 11, 100]]],
    ['the parameter chosen last stays chosen, a data increment counts', [
      { tick: 0, bytes: [0xb0, 101, 0] }, { tick: 1, bytes: [0xb0, 100, 0] }, { tick: 2, bytes: [0xb0, 6, 12] }, { tick: 3, bytes: [0xb0, 96, 0] },
      { tick: 4, bytes: [0xb0, 101, 127] }, { tick: 5, bytes: [0xb0, 100, 127] }, { tick: 6, bytes: [0xb0, 6, 40] },
    ], [[0xb0, 101, 0], [0xb0, 100, 0], [0xb0, 6, 13], [0xb0, 101, 127], [0xb0, 100, 127]]],
    ['a bank chosen after the last program is sent after it; a SysEx in parts, and the same SysEx twice, once', [
      { tick: 0, bytes: [0xb0, 0, 1] }, { tick: 1, bytes: [0xc0, 5] }, { tick: 2, bytes: [0xb0, 0, 2] },
      { tick: 3, bytes: [0xf0, 3, 0x7d, 0x01, 0x02] }, { tick: 4, bytes: [0xf7, 2, 0x03, 0xf7] },
      sysexEvent(5, [0x7d, 0x05, 0xf7]), sysexEvent(6, [0x7d, 0x05, 0xf7]),
    ], [[0xb0, 0, 1], [0xc0, 5], [0xb0, 0, 2], [0xf0, 0x7d, 0x05, 0xf7]]],
  ];
  test('of a table of songs: the state is the one the song leaves the module in', async () => {
    const { context, page } = await openWithMidiOutput();
    let chosen = false;
    for (const [name, other, expected] of stateCases) {
      const smf = makeSmf({ notes: [{ channel: 0, key: 60, tick: ticksAt(1.5), ticks: ticksAt(0.2) }], other });
      await listenTo(page, smf);
      if (!chosen) {
        await page.getByRole('combobox', { name: 'Sound' }).selectOption({ label: 'Test Synth' });
        await page.locator('#listen-state').filter({ hasText: 'Playing with: Test Synth.' }).waitFor();
        chosen = true;
      }
      await page.locator('#listen-position').fill('1');
      const before = await page.evaluate(() => window.midiSent.length);
      await page.getByRole('button', { name: 'Play', exact: true }).click();
      await page.waitForTimeout(150);
      const sent = (await page.evaluate(() => window.midiSent)).slice(before).map(({ data }) => data);
      assert.deepEqual(sent, expected, name);
      await page.getByRole('button', { name: 'Pause', exact: true }).click();
    }
    await context.close();
  });
});

describe('a MIDI output with Loop on', () => {
  test('plays both songs of different lengths again at the longer one\'s end, in every round', async () => {
    const { context, page } = await openWithMidiOutput();
    // 0.7 s and 1.7 s long.
    const notes = (count, key) => Array.from({ length: count }, (_, i) => ({ key, tick: ticksAt(i * 0.5), ticks: ticksAt(0.2) }));
    const original = makeSmf({ notes: notes(2, 60) });
    const changed = makeSmf({ notes: notes(4, 62) });
    await page.evaluate(([a, b]) => window.swaygenListen.listen({ original: Uint8Array.from(a), changed: Uint8Array.from(b) }), [[...original], [...changed]]);
    await page.getByRole('combobox', { name: 'Sound' }).selectOption({ label: 'Test Synth' });
    await page.locator('#listen-state').filter({ hasText: 'Playing with: Test Synth.' }).waitFor();
    await page.getByRole('checkbox', { name: 'Loop' }).check();
    const before = await page.evaluate(() => window.midiSent.length);
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.waitForFunction((from) => window.midiSent.slice(from).filter(({ data }) => data[0] === 0x90).length >= 6, before, { timeout: 10000 });
    await page.getByRole('button', { name: 'Pause', exact: true }).click();
    const starts = (await page.evaluate((from) => window.midiSent.slice(from), before))
      .filter(({ data }) => data[0] === 0x90).map(({ data, at }) => ({ key: data[1], at }));
    assert.ok(starts.every(({ key }) => key === 60), 'only the original heard');
    // Each round starts as long after the one before as the longer song lasts.
    for (const round of [2, 4]) {
      const ratio = (starts[round].at - starts[round - 2].at) / 1700;
      assert.ok(ratio > 0.99 && ratio < 1.3, `round ${round / 2} after ${starts[round].at - starts[round - 2].at} ms`);
    }
    await context.close();
  });
});

describe('the built-in synthesizer, played from within a song', () => {
  test('holds the state the song has set up there: program and bank, controllers, RPN and NRPN, bend and pressure', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    await listenTo(page, settingUpSong({ secondBlock: false }));
    await page.locator('#listen-position').fill('12');
    const channels = await page.evaluate(async () => {
      const { synth } = window.swaygenListen.transport.player.sides.original;
      // Once the synthesizer has answered, it has taken the seek before.
      const { midiChannels } = await synth.getSnapshot();
      return midiChannels.slice(0, 2).map(({ patch, midiControllers, midiParameters }) => ({
        program: patch.program, bank: patch.bankMSB, volume: midiControllers[7] >> 7, pan: midiControllers[10] >> 7,
        vibratoRate: midiControllers[76] >> 7, bend: midiParameters.pitchWheel, bendRange: midiParameters.pitchWheelRange,
        pressure: midiParameters.pressure,
      }));
    });
    assert.deepEqual(channels, [
      // The bank the last bank select chose (after the program change), as when played through.
      { program: 25, bank: 16, volume: 100, pan: 30, vibratoRate: 70, bend: 11516, bendRange: 12, pressure: 0 },
      { program: 48, bank: 0, volume: 100, pan: 64, vibratoRate: 64, bend: 8192, bendRange: 2, pressure: (10710 >> 4) % 128 },
    ]);
    await context.close();
  });

  // Songs on one track, sought to 1 s, before their one note at 1.5 s; at
  // says which of the synthesizer's channels the track plays on.
  const ON_PORT_B = { tick: 0, bytes: [0xff, 0x21, 1, 1] };
  const seekCases = [
    ['a message that cannot be played (EFX assign from port B, a part past B16) stops nothing after it', 16, [
      ON_PORT_B, sysexEvent(0, rolandSet([0x50, 0x41, 0x22], [0x01])),
      { tick: 10, bytes: [0xc0, 25] }, { tick: 11, bytes: [0xb0, 7, 90] }, { tick: 12, bytes: [0xe0, 0, 80] },
    ], { program: 25, volume: 90, bend: 80 << 7 }],
    ['a reset undoes the controllers and the bend set before it', 0, [
      { tick: 0, bytes: [0xc0, 25] }, { tick: 1, bytes: [0xb0, 7, 30] }, { tick: 2, bytes: [0xe0, 0, 80] }, { tick: 3, bytes: [0xb0, 10, 20] },
      sysexEvent(10, GS_RESET), { tick: 20, bytes: [0xb0, 10, 40] },
    ], { program: 0, volume: 100, bend: 8192, pan: 40 }],
    ['on port B, a reset undoes what came before it there too', 16, [
      ON_PORT_B, { tick: 0, bytes: [0xb0, 7, 30] }, { tick: 1, bytes: [0xe0, 0, 80] },
      sysexEvent(10, GS_RESET), { tick: 20, bytes: [0xc0, 48] },
    ], { program: 48, volume: 100, bend: 8192 }],
  ];
  test('of a table of songs: a seek leaves the state the song leaves the synthesizer in', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    for (const [name, at, other, expected] of seekCases) {
      await listenTo(page, makeSmf({ notes: [{ channel: 0, key: 60, tick: ticksAt(1.5), ticks: ticksAt(0.2) }], other }));
      await page.locator('#listen-position').fill('1');
      const channel = await page.evaluate(async (index) => {
        const { synth } = window.swaygenListen.transport.player.sides.original;
        const { midiChannels } = await synth.getSnapshot();
        const { patch, midiControllers, midiParameters } = midiChannels[index];
        return { program: patch.program, volume: midiControllers[7] >> 7, bend: midiParameters.pitchWheel, pan: midiControllers[10] >> 7 };
      }, at);
      assert.deepEqual(Object.fromEntries(Object.keys(expected).map((key) => [key, channel[key]])), expected, name);
    }
    await context.close();
  });
});
