// Runs through the page's form, from file:// and over http, each against the
// native swaygen given the command line the page shows: the same console
// text and, byte for byte, the same output file; then the changes shown, as
// the native swaygen-diff --tsv --svg gives them for input and output.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  chooseSong, diffNatively, examples, fileUrl, launchBrowser, madeSong, openPage, pictureElements, runNatively,
  runOnPage, shownCommand, shownPictureElements, shownTsv, startServer,
} from './support.mjs';

// Sets a form field by its English label: a radio button is checked, a
// select takes the option value, a text field the text.
async function setField(page, label, value) {
  const field = page.getByLabel(label, { exact: true });
  const type = await field.evaluate((node) => node.type);
  if (type === 'radio') await field.check();
  else if (type === 'select-one') await field.selectOption(value);
  else await field.fill(value);
}

const TRACK_NUMBERS = /^Track numbers/;
const POSITIONS = /^Positions \(/;

// Each case starts from the page's first settings (/V10 /S5 ALL) with the
// given seed, then sets its fields in order.
const RUNS = [
  {
    name: 'the first settings, on the RCP song', song: 'demo.rcp', seed: '1234', set: [],
    command: 'SWAYGEN_LANG=en SWAYGEN_SEED=1234 swaygen /V10 /S5 ALL demo.rcp demo-out.rcp', output: 'demo-out.rcp',
  },
  {
    name: 'the G36 song', song: 'demo.g36', seed: '4321',
    set: [['Velocity value n', '12'], ['Step time value', '40']],
    command: 'SWAYGEN_LANG=en SWAYGEN_SEED=4321 swaygen /V12 /S40 ALL demo.g36 demo-out.g36', output: 'demo-out.g36',
  },
  {
    name: 'a track list, −n..+n and a rate', song: 'demo.rcp', seed: '7',
    set: [['Only these tracks'], [TRACK_NUMBERS, '1,3'], ['Change', 'both'], ['Velocity value n', '7'], ['Rate 1/n', '2']],
    command: 'SWAYGEN_LANG=en SWAYGEN_SEED=7 swaygen /v7 /S5 /P2 1,3 demo.rcp demo-out.rcp', output: 'demo-out.rcp',
  },
  {
    name: 'a fixed velocity at the listed positions only', song: 'demo.g36', seed: '65535',
    set: [['Change', 'fixed'], ['Velocity value n', '-20'], ['Step time value', ''], ['Only these'], [POSITIONS, '0,480']],
    command: 'SWAYGEN_LANG=en SWAYGEN_SEED=65535 swaygen /V-20 /N /T0,480 ALL demo.g36 demo-out.g36', output: 'demo-out.g36',
  },
  {
    name: 'all positions but the listed ones, within measures', song: 'demo.rcp', seed: '0',
    set: [['Velocity value n', ''], ['All but these'], [POSITIONS, '0,96'], ['First measure', '2'], ['Last measure', '3']],
    command: 'SWAYGEN_LANG=en SWAYGEN_SEED=0 swaygen /S5 /t0,96 /M2,3 ALL demo.rcp demo-out.rcp', output: 'demo-out.rcp',
  },
  {
    name: 'a last measure alone, and an output name the shell needs quoted', song: 'demo.g36', seed: '99',
    set: [['Last measure', '2'], ['Output file name', "Tom's song.g36"]],
    command: "SWAYGEN_LANG=en SWAYGEN_SEED=99 swaygen /V10 /S5 /M0,2 ALL demo.g36 'Tom'\\''s song.g36'", output: "Tom's song.g36",
  },
  {
    name: 'an output name without an extension gets the tool\'s ".RCP"', song: 'demo.rcp', seed: '31337',
    set: [['Output file name', 'result'], ['Only these tracks'], [TRACK_NUMBERS, '2,7,10']],
    command: 'SWAYGEN_LANG=en SWAYGEN_SEED=31337 swaygen /V10 /S5 2,7,10 demo.rcp result', output: 'result.RCP',
  },
];

// Songs the tool refuses or cannot finish: its own message in the page's
// language, and no download.
const FAILURES = [
  {
    name: 'a file that is not a song', file: () => madeSong('demo.rcp', 'notes.txt', (bytes) => bytes.fill(0x41, 0, 40)),
    message: { ja: 'RCP/R36ファイルではありません：notes.txt', en: 'Not an RCP/R36 file: notes.txt' }, status: 255,
  },
  {
    name: 'a song cut short inside a track', file: () => madeSong('demo.rcp', 'cut.rcp', (bytes) => bytes.subarray(0, 1600)),
    message: { ja: 'ファイル読み込みに失敗しました：cut.rcp', en: 'Cannot read file: cut.rcp' }, status: 255,
  },
  {
    name: 'a track that is too large', status: 255,
    message: { ja: 'データサイズが大き過ぎて処理出来ません', en: 'data too large to process' },
    file: () => madeSong('demo.rcp', 'large.rcp', (bytes) => {
      const second = 1414 + bytes.readUInt16LE(1414);  // the second track's header
      bytes.writeUInt16LE(0xFFFF, second);
      return bytes;
    }),
  },
  {
    name: 'a seed out of range', file: async () => path.join(examples, 'demo.rcp'), seed: '70000',
    message: { ja: 'SWAYGEN_SEED', en: 'SWAYGEN_SEED' }, status: 1,
  },
];

// A G36 song of one track of 16 MiB of events, the most a G36 track holds:
// the engine's memory has to grow well past its first 16 MiB to take it.
function largestG36Track(bytes) {
  const HEADER = 3224;
  const TRACK_HEADER = 46;
  const EVENT = 6;
  const count = Math.floor((1 << 24) / EVENT);
  const song = Buffer.alloc(HEADER + TRACK_HEADER + count * EVENT);
  bytes.copy(song, 0, 0, HEADER + TRACK_HEADER);
  song.writeUInt16LE(1, 0x208);  // one track
  song.writeUInt32LE(TRACK_HEADER + count * EVENT, HEADER);
  for (let i = 0; i < count; ++i) {
    const at = HEADER + TRACK_HEADER + i * EVENT;
    const last = i === count - 1;
    const measureEnd = i % 17 === 16;
    song[at] = last ? 0xFE : measureEnd ? 0xFD : 60 + (i % 12);  // a note, a measure end, the track end
    song[at + 1] = last || measureEnd ? 0 : 64 + (i % 32);  // velocity
    song.writeUInt16LE(last || measureEnd ? 0 : 240, at + 2);  // step
    song.writeUInt16LE(last || measureEnd ? 0 : 200, at + 4);  // gate
  }
  return song;
}

async function fillCase(page, { song, seed, set }, file = path.join(examples, song)) {
  await chooseSong(page, file);
  await setField(page, /^Seed \(/, seed);
  for (const [label, value] of set) await setField(page, label, value);
}

for (const where of ['file', 'http']) {
  describe(`the page from ${where === 'file' ? 'file://' : 'a server on 127.0.0.1'}`, () => {
    let browser;
    let server;
    let url;
    before(async () => {
      browser = await launchBrowser();
      if (where === 'http') server = await startServer();
      url = where === 'http' ? server.url : fileUrl;
    });
    after(async () => {
      await browser?.close();
      await server?.close();
    });

    for (const run of RUNS) {
      test(`${run.name}: the shown command's bytes and console text`, async () => {
        const { page, context } = await openPage(browser, url);
        await fillCase(page, run);
        const command = await shownCommand(page);
        assert.equal(command, run.command);
        const shown = await runOnPage(page);
        const native = await runNatively(command, path.join(examples, run.song), run.song, run.output);
        assert.equal(native.status, 0);
        assert.equal(shown.state, 'done');
        assert.equal(shown.consoleText, native.consoleText);
        assert.equal(shown.download.name, run.output);
        assert.ok(shown.download.bytes.equals(native.output), 'the download differs from the native output');
        const input = await readFile(path.join(examples, run.song));
        assert.ok(!shown.download.bytes.equals(input), 'the run changed nothing');
        await page.waitForSelector('body[data-run-changes="shown"]');
        const changes = page.locator('#run-changes');
        const diff = await diffNatively([run.song, input], [run.output, native.output]);
        assert.equal(diff.status, 1);
        assert.equal(await shownTsv(changes), diff.tsv);
        assert.deepEqual(await shownPictureElements(changes), pictureElements(diff.svg));
        await context.close();
      });
    }

    test('a G36 track of 16 MiB: the engine\'s memory grows, and the song is the native one', async () => {
      const file = await madeSong('demo.g36', 'large.g36', largestG36Track);
      const { page, context } = await openPage(browser, url);
      await fillCase(page, { seed: '2718', set: [['Step time value', '40']] }, file);
      const command = await shownCommand(page);
      assert.equal(command, 'SWAYGEN_LANG=en SWAYGEN_SEED=2718 swaygen /V10 /S40 ALL large.g36 large-out.g36');
      const shown = await runOnPage(page);
      const native = await runNatively(command, file, 'large.g36', 'large-out.g36');
      assert.equal(native.status, 0);
      assert.equal(shown.consoleText, native.consoleText);
      assert.ok(shown.download.bytes.equals(native.output), 'the download differs from the native output');
      await context.close();
    });

    // The exit status as the page says it, in its two languages.
    const EXIT_STATUS = { en: (status) => `^Exit status ${status}\\b`, ja: (status) => `^終了コード ${status}：` };
    for (const [failure, language] of FAILURES.flatMap((each) => [[each, 'en'], [each, 'ja']])) {
      test(`${failure.name}, in ${language}: the tool's message and no download`, async () => {
        const file = await failure.file();
        const name = path.basename(file);
        const { page, context } = await openPage(browser, url);
        await fillCase(page, { seed: failure.seed ?? '5', set: [] }, file);
        await page.locator('#language').selectOption(language);
        const command = await shownCommand(page);
        const shown = await runOnPage(page);
        const native = await runNatively(command, file, name, name.replace(/(\.[^.]*)?$/, '-out$1'));
        assert.equal(native.status, failure.status);
        assert.equal(shown.state, 'failed');
        assert.equal(shown.consoleText, native.consoleText);
        assert.ok(shown.consoleText.includes(failure.message[language]), shown.consoleText);
        assert.equal(shown.download, null);
        assert.ok(await page.locator('#run-changes').isHidden());
        assert.match(await page.locator('#run-state').textContent(), new RegExp(EXIT_STATUS[language](failure.status)));
        await context.close();
      });
    }
  });
}
