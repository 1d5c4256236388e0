// The page around the runs: its address, the network, dropping a song, the
// progress as it comes, the copy button, comparing two files, both
// languages, accessibility, a phone's width, and the screenshot.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  chooseSong, diffNatively, examples, fileUrl, launchBrowser, madeSong, midiNatively, openPage, outputFile, pictureElements, pictureTexts,
  runNatively, runOnPage, shownCommand, shownPictureElements, shownPictureTexts, shownTsv, startServer,
} from './support.mjs';

const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const demo = path.join(examples, 'demo.rcp');
const NOTES_CHANGED = 'They differ only in the steps, gates and velocities of notes.';

// A G36 song of 65,535 tracks, the most it holds, each of one note: a
// progress line for every track.
function manyTracks(bytes) {
  const HEADER = 3224;
  const TRACK_HEADER = 46;
  const EVENT = 6;
  const TRACKS = 65535;
  const size = TRACK_HEADER + 2 * EVENT;
  const song = Buffer.alloc(HEADER + TRACKS * size);
  bytes.copy(song, 0, 0, HEADER);
  song.writeUInt16LE(TRACKS, 0x208);
  for (let t = 0; t < TRACKS; ++t) {
    const at = HEADER + t * size;
    bytes.copy(song, at, HEADER, HEADER + TRACK_HEADER);
    song.writeUInt32LE(size, at);
    song.set([60, 100, 240, 0, 200, 0], at + TRACK_HEADER);  // a note: key, velocity, step, gate
    song[at + TRACK_HEADER + EVENT] = 0xFE;  // the track's end
  }
  return song;
}

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('the address', () => {
  // The address a page is opened with, and the form and command line it gives.
  const ADDRESSES = [
    {
      hash: '#args=%2FV10%20%2FS5%20ALL&seed=1234',
      command: 'SWAYGEN_LANG=en SWAYGEN_SEED=1234 swaygen /V10 /S5 ALL song.rcp song-out.rcp',
      fields: { velocity: '10', step: '5', seed: '1234' },
    },
    {
      // Later options override earlier ones and the switches stay on, as in
      // the tool; ",9" is the first measure 9, as the tool reads it.
      hash: `#args=${encodeURIComponent('/v5 /V7 /N /T0 /t0,96 /M,9 /p3 1,2')}&seed=77`,
      command: 'SWAYGEN_LANG=en SWAYGEN_SEED=77 swaygen /V7 /N /P3 /t0,96 /M9 1,2 song.rcp song-out.rcp',
      fields: { 'velocity-mode': 'fixed', 'position-list': '0,96', 'first-measure': '9', 'last-measure': '', 'track-list': '1,2' },
    },
  ];
  for (const { hash, command, fields } of ADDRESSES) {
    test(`${decodeURIComponent(hash)} fills the form`, async () => {
      const { page, context } = await openPage(browser, fileUrl + hash);
      assert.equal(await shownCommand(page), command);
      for (const [id, value] of Object.entries(fields)) {
        assert.equal(await page.locator(`#${id}`).inputValue(), value, id);
      }
      await context.close();
    });
  }

  const hashOf = (page) => page.evaluate(() => location.hash);

  test('without settings the page takes the first ones, and without a seed a random one', async () => {
    for (const [hash, args] of [['', '%2FV10%20%2FS5%20ALL'], ['#args=%2FS3%20all', '%2FS3%20ALL']]) {
      const { page, context } = await openPage(browser, fileUrl + hash);
      const seed = await page.locator('#seed').inputValue();
      assert.match(seed, /^\d+$/);
      assert.ok(Number(seed) <= 65535);
      assert.equal(await hashOf(page), `#args=${args}&seed=${seed}`);
      await context.close();
    }
  });

  test('the address follows the form, and opened elsewhere gives the same command line', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    await page.getByLabel('Velocity value n', { exact: true }).fill('11');
    await page.getByLabel('All but these', { exact: true }).check();
    await page.getByLabel(/^Positions \(/).fill('0,48');
    await page.getByLabel(/^Seed \(/).fill('42');
    assert.equal(await hashOf(page), '#args=%2FV11%20%2FS5%20%2Ft0%2C48%20ALL&seed=42');
    const copy = await openPage(browser, await page.evaluate(() => location.href));
    assert.equal(await shownCommand(copy.page), await shownCommand(page));
    await copy.context.close();
    // An empty seed field: the run takes the clock's seed, as the tool does.
    await page.getByLabel(/^Seed \(/).fill('');
    assert.equal(await shownCommand(page), 'SWAYGEN_LANG=en swaygen /V11 /S5 /t0,48 ALL song.rcp song-out.rcp');
    assert.equal(await hashOf(page), '#args=%2FV11%20%2FS5%20%2Ft0%2C48%20ALL');
    await context.close();
  });

  // Fields whose arguments hold blanks, quotes or nothing, set in order from
  // the page's first settings, and the arguments they give.
  const TRACKS = /^Track numbers/;
  const LINKS = [
    { name: 'a track list with a blank', set: [['Only these tracks'], [TRACKS, '1, 2']], args: "/V10 /S5 '1, 2'" },
    { name: 'an empty track list', set: [['Only these tracks'], [TRACKS, '']], args: "/V10 /S5 ''" },
    { name: 'a velocity of two words', set: [['Velocity value n', '5 /S99']], args: "'/V5 /S99' /S5 ALL" },
    {
      name: 'quotes, a tab and an empty position list', set: [['Step time value', "4'\t'"], ['Only these'], [/^Positions \(/, '']],
      args: "/V10 '/S4'\\''\t'\\''' /T ALL",
    },
    { name: 'a track argument that reads as an option', set: [['Only these tracks'], [TRACKS, '-1']], args: '/V10 /S5 -1' },
    { name: 'blanks alone', set: [['Rate 1/n', '  '], ['Only these tracks'], [TRACKS, ' ']], args: "/V10 /S5 '/P  ' ' '" },
  ];
  for (const { name, set, args } of LINKS) {
    test(`a link gives back the arguments it shows: ${name}`, async () => {
      const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20%2FS5%20ALL&seed=3`);
      for (const [label, value] of set) {
        const field = page.getByLabel(label, { exact: true });
        if (value === undefined) await field.check();
        else await field.fill(value);
      }
      const command = await shownCommand(page);
      assert.equal(command, `SWAYGEN_LANG=en SWAYGEN_SEED=3 swaygen ${args} song.rcp song-out.rcp`);
      const copy = await openPage(browser, await page.evaluate(() => location.href));
      assert.equal(await shownCommand(copy.page), command);
      const values = (where) => where.evaluate(() => [...document.querySelectorAll('#settings input, #settings select')]
        .map((field) => (field.type === 'radio' ? field.checked : field.value)));
      assert.deepEqual(await values(copy.page), await values(page));
      await copy.context.close();
      await context.close();
    });
  }
});

describe('the network', () => {
  for (const where of ['file', 'http']) {
    test(`the page from ${where} asks for nothing but itself, before and during a run`, async () => {
      const server = where === 'http' ? await startServer() : null;
      try {
        const url = server ? server.url : fileUrl;
        const { page, context, requests } = await openPage(browser, `${url}#args=%2FV10%20ALL&seed=3`);
        await chooseSong(page, demo);
        const { state } = await runOnPage(page);
        assert.equal(state, 'done');
        // The page itself, then its worker's script from a Blob URL.
        assert.equal(requests[0], url);
        assert.deepEqual(requests.slice(1).filter((request) => !request.startsWith('blob:')), []);
        if (server) assert.deepEqual(server.requested, ['/swaygen.html']);
        await context.close();
      } finally {
        await server?.close();
      }
    });
  }
});

describe('choosing and running', () => {
  test('a song dropped on the page runs as one chosen in the field', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20%2FS5%20ALL&seed=808`);
    const bytes = [...(await readFile(demo))];
    await page.evaluate((content) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(content)], 'dropped.rcp'));
      document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, bytes);
    const command = await shownCommand(page);
    assert.equal(command, 'SWAYGEN_LANG=en SWAYGEN_SEED=808 swaygen /V10 /S5 ALL dropped.rcp dropped-out.rcp');
    const shown = await runOnPage(page);
    const native = await runNatively(command, demo, 'dropped.rcp', 'dropped-out.rcp');
    assert.ok(shown.download.bytes.equals(native.output));
    await context.close();
  });

  test('after a run, both songs download as the MIDI files the native swaygen-midi writes', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV20%20%2FS5%20ALL&seed=99`);
    // Also a song named like the worker's own MIDI file, which is the user's
    // and never meets it.
    const songs = [[demo, 'band.rcp'], [path.join(examples, 'demo.g36'), 'band.g36'], [demo, 'song.mid']];
    for (const [file, name] of songs) {
      await chooseSong(page, file, name);
      const shown = await runOnPage(page);
      assert.equal(shown.state, 'done');
      await page.waitForSelector('#midi-area:not([hidden])');
      const stem = name.replace(/\.[^.]*$/, '');
      const expected = [
        ['Original as MIDI', `${stem}.mid`, await midiNatively(await readFile(file))],
        ['Changed as MIDI', `${stem}-out.mid`, await midiNatively(shown.download.bytes)],
      ];
      assert.ok(!expected[0][2].equals(expected[1][2]), 'the changed song plays otherwise');
      for (const [label, suggested, bytes] of expected) {
        const link = page.getByRole('link', { name: label, exact: true });
        const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
        assert.equal(download.suggestedFilename(), suggested);
        assert.ok((await readFile(await download.path())).equals(bytes), label);
      }
    }
    // A run that writes nothing offers no MIDI file either.
    await page.getByLabel('Song', { exact: true }).setInputFiles({
      name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.alloc(2000, 0x41),
    });
    assert.equal((await runOnPage(page)).state, 'failed');
    assert.equal(await page.locator('#midi-area').isHidden(), true);
    await context.close();
  });

  test('the MIDI files\' texts in the character set chosen beside them, as swaygen-midi --text writes them', async () => {
    // The example song with a title and a first track's name in Shift_JIS.
    const TITLE = ['テスト曲', [0x83, 0x65, 0x83, 0x58, 0x83, 0x67, 0x8B, 0xC8]];
    const TRACK = ['メロ', [0x83, 0x81, 0x83, 0x8D]];
    const file = await madeSong('demo.rcp', 'texts.rcp', (bytes) => {
      bytes.fill(0x20, 0x20, 0x20 + 64).set(TITLE[1], 0x20);
      const name = 1414 + 8;  // the first track's name
      bytes.fill(0x20, name, name + 36).set(TRACK[1], name);
      return bytes;
    });
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV20%20%2FS5%20ALL&seed=99`);
    await chooseSong(page, file);
    const downloads = async () => {
      await page.waitForSelector('body[data-midi="ready"]');
      const files = [];
      for (const label of ['Original as MIDI', 'Changed as MIDI']) {
        const link = page.getByRole('link', { name: label, exact: true });
        const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
        files.push(await readFile(await download.path()));
      }
      return files;
    };
    const has = (bytes, text) => bytes.includes(Buffer.from(text));
    const choice = page.getByLabel('Titles and track names in', { exact: true });
    // Each step: the choice made (after a run, or before one), and the
    // options of the native swaygen-midi that writes the same files.
    const STEPS = [
      { run: true, options: [] },
      { choose: 'utf-8', options: ['--text', 'utf-8'] },
      { run: true, options: ['--text', 'utf-8'] },
      { choose: 'sjis', options: [] },
    ];
    let songs = null;
    for (const { run, choose, options } of STEPS) {
      const step = run ? `a run with ${await choice.inputValue()}` : `${choose} chosen`;
      if (run) {
        const shown = await runOnPage(page);
        assert.equal(shown.state, 'done');
        songs = [await readFile(file), shown.download.bytes];
      }
      if (choose) await choice.selectOption(choose);
      const files = await downloads();
      for (const [index, bytes] of files.entries()) {
        assert.ok(bytes.equals(await midiNatively(songs[index], options)), `${step}: file ${index + 1}`);
        const utf8 = options.length > 0;
        for (const [text, sjis] of [TITLE, TRACK]) {
          assert.equal(has(bytes, text), utf8, `${step}: ${text} in UTF-8`);
          assert.equal(bytes.includes(Buffer.from(sjis)), !utf8, `${step}: ${text} in Shift_JIS`);
        }
      }
    }
    await context.close();
  });

  test('a G36 song of 65,535 tracks: the console comes in batches and keeps its first and last lines, and the page answers', async () => {
    const file = await madeSong('demo.g36', 'many.g36', manyTracks);
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20%2FS5%20ALL&seed=1`);
    await chooseSong(page, file);
    const command = await shownCommand(page);
    const native = await runNatively(command, file, 'many.g36', 'many-out.g36');
    assert.equal(native.status, 0);
    // The console's updates, those while the run was still going, the
    // frames the page drew, and its longest task.
    await page.evaluate(() => {
      window.watch = { updates: 0, whileRunning: 0, frames: 0, longest: 0 };
      new PerformanceObserver((list) => {
        for (const task of list.getEntries()) window.watch.longest = Math.max(window.watch.longest, task.duration);
      }).observe({ type: 'longtask' });
      new MutationObserver((records) => {
        window.watch.updates += records.length;
        if (document.body.dataset.run === 'running') window.watch.whileRunning += records.length;
      }).observe(document.getElementById('console'), { childList: true });
      const frame = () => {
        window.watch.frames += 1;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    // Three runs, each to its changes shown, the page asked all the while,
    // and as many native runs between them.
    const answers = [];
    const pageTimes = [];
    const nativeTimes = [];
    for (let i = 0; i < 3; ++i) {
      await page.getByRole('button', { name: 'Run', exact: true }).click();
      for (let shown = false; !shown;) {
        const asked = performance.now();
        shown = await page.evaluate(() => document.body.dataset.runChanges === 'shown');
        answers.push(performance.now() - asked);
      }
      pageTimes.push(await page.evaluate(() => {
        const last = (mark) => performance.getEntriesByName(mark).at(-1).startTime;
        return last('swaygen-download-ready') - last('swaygen-run');
      }));
      nativeTimes.push((await runNatively(command, file, 'many.g36', 'many-out.g36')).time);
    }
    const median = (values) => [...values].sort((a, b) => a - b)[1];
    const ratio = median(pageTimes) / median(nativeTimes);
    const slowest = Math.max(...answers);
    const watch = await page.evaluate(() => window.watch);
    console.log(`page ${median(pageTimes).toFixed(0)} ms, native ${median(nativeTimes).toFixed(0)} ms (medians of 3): ` +
      `${ratio.toFixed(1)} times; the slowest of ${answers.length} answers ${slowest.toFixed(0)} ms, ` +
      `the page's longest task ${watch.longest.toFixed(0)} ms`);
    assert.ok(ratio < 8, `the page took ${ratio.toFixed(1)} times the native run`);
    // The page's own tasks are what hold input back; an answer through the
    // test's connection can also wait on a busy machine.
    assert.ok(watch.longest < 200, `the page was busy for ${watch.longest.toFixed(0)} ms at once`);
    assert.ok(slowest < 1000, `the page took ${slowest.toFixed(0)} ms to answer`);
    assert.ok(watch.whileRunning >= 3, `${watch.whileRunning} updates while running: the lines came at the end`);
    // One a frame, and the last at the end of each run.
    assert.ok(watch.updates <= watch.frames + 3, `${watch.updates} updates in ${watch.frames} frames`);

    // The first and last lines as the native run wrote them, and between
    // them a line saying how many are left out.
    const nativeLines = native.consoleText.split('\n');
    const shownLines = (await page.locator('#console').textContent()).split('\n');
    const omitted = nativeLines.length - (shownLines.length - 1);
    assert.ok(omitted > 60000, `${omitted} lines left out`);
    const notice = shownLines.findIndex((line) => line.startsWith('…'));
    assert.ok(notice > 10, 'too few first lines');
    assert.deepEqual(shownLines.slice(0, notice), nativeLines.slice(0, notice));
    assert.equal(shownLines[notice], `… ${omitted} lines left out …`);
    assert.deepEqual(shownLines.slice(notice + 1), nativeLines.slice(notice + omitted));
    assert.ok(shownLines.length - notice > 100, 'too few last lines');

    // The table: the first tracks' rows as swaygen-diff writes them, a row
    // saying how many are left out, and the row of all.
    const diff = await diffNatively(['many.g36', await readFile(file)], ['many-out.g36', native.output]);
    const tsvRows = diff.tsv.replace(/\n$/, '').split('\n').slice(1);
    const shownRows = await page.locator('#run-changes tbody').evaluate((body) => [...body.rows].map((row) =>
      [row.cells[0].dataset.track ?? '', ...[...row.cells].slice(row.cells[0].dataset.track ? 1 : 0).map((cell) => cell.textContent)].join('\t')));
    const kept = shownRows.length - 2;
    assert.ok(kept >= 100, `${kept} tracks shown`);
    assert.deepEqual(shownRows.slice(0, kept), tsvRows.slice(0, kept));
    assert.equal(shownRows[kept], `\t… ${tsvRows.length - 1 - kept} more tracks left out …`);
    assert.equal(shownRows.at(-1), tsvRows.at(-1));
    await context.close();
  });

  test('the copy button puts the shown command line on the clipboard', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FS2%20ALL&seed=12`);
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.getByRole('button', { name: 'Copy', exact: true }).click();
    await page.getByText('Copied.').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await shownCommand(page));
    await context.close();
  });

  test('from the keyboard: settings typed, Run reached with Tab and pressed with Enter', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=ALL&seed=9`);
    await chooseSong(page, demo);
    await page.getByLabel('Velocity value n', { exact: true }).focus();
    await page.keyboard.type('6');
    await page.getByRole('button', { name: 'New seed', exact: true }).focus();
    for (let i = 0; i < 5 && !(await page.evaluate(() => document.activeElement.id === 'run')); ++i) {
      await page.keyboard.press('Tab');
    }
    await page.keyboard.press('Enter');
    await page.waitForSelector('body[data-run="done"]');
    assert.match(await page.locator('#console').textContent(), /\nVelocity {6}: \+6\n/);
    await context.close();
  });

  test('an output name with "/" is refused before a run', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    await chooseSong(page, demo);
    const run = page.getByRole('button', { name: 'Run', exact: true });
    assert.ok(await run.isEnabled());
    await page.getByLabel('Output file name', { exact: true }).fill('../out.rcp');
    assert.ok(await run.isDisabled());
    assert.equal(await page.getByLabel('Output file name', { exact: true }).getAttribute('aria-invalid'), 'true');
    await context.close();
  });
});

describe('comparing two files', () => {
  const demoBytes = () => readFile(demo);
  const changedBytes = async (seed = 2024) => {
    const command = `SWAYGEN_SEED=${seed} swaygen /v8 /S4 ALL demo.rcp changed.rcp`;
    return (await runNatively(command, demo, 'demo.rcp', 'changed.rcp')).output;
  };

  // The comparison's file fields; the listening part has radio buttons of the same names.
  const compareField = (page, label) => page.locator('#compare-section').getByLabel(label, { exact: true });

  // Two files given as [name, bytes] chosen and compared on the page.
  async function compareOnPage(page, original, changed) {
    const file = ([fileName, buffer]) => ({ name: fileName, mimeType: 'application/octet-stream', buffer });
    await compareField(page, 'Original').setInputFiles(file(original));
    await compareField(page, 'Changed').setInputFiles(file(changed));
    await page.getByRole('button', { name: 'Compare', exact: true }).click();
    await page.waitForSelector('body[data-compare="done"], body[data-compare="failed"]', { timeout: 10000 });
    return page.locator('body').getAttribute('data-compare');
  }

  // Pairs of [name, bytes]: the page's fields take the names, the native
  // swaygen-diff the same names (through folders where the two are alike).
  const PAIRS = [
    { name: 'a song and its changed copy', pair: async () => [['demo.rcp', await demoBytes()], ['changed.rcp', await changedBytes()]], outcome: NOTES_CHANGED },
    { name: 'a song and its copy', pair: async () => [['demo.rcp', await demoBytes()], ['copy.rcp', await demoBytes()]], outcome: 'The two songs are identical.' },
    {
      name: 'two files of one name', pair: async () => [['song.rcp', await demoBytes()], ['song.rcp', await changedBytes()]],
      native: ['original/song.rcp', 'changed/song.rcp'], outcome: NOTES_CHANGED,
    },
    { name: 'two songs that are not one song', pair: async () => [['demo.rcp', await demoBytes()], ['demo.g36', await readFile(path.join(examples, 'demo.g36'))]] },
  ];

  for (const { name, pair, native, outcome } of PAIRS) {
    test(`${name}: what the native swaygen-diff --tsv --svg shows`, async () => {
      const [original, changed] = await pair();
      const diff = await diffNatively([native?.[0] ?? original[0], original[1]], [native?.[1] ?? changed[0], changed[1]]);
      const { page, context } = await openPage(browser, fileUrl);
      assert.equal(await compareOnPage(page, original, changed), 'done');
      const shown = page.locator('#compare-changes');
      if (outcome) {
        assert.ok(diff.status < 2, diff.message);
        assert.ok(await shown.getByText(outcome, { exact: true }).isVisible());
        assert.equal(await shownTsv(shown), diff.tsv);
        assert.deepEqual(await shownPictureElements(shown), pictureElements(diff.svg));
      } else {
        assert.equal(diff.status, 2);
        assert.match(diff.message, /Not the same song: /);
        assert.equal(await shown.locator('pre').textContent(), diff.message);
        assert.equal(await shown.locator('table').count(), 0);
      }
      await context.close();
    });
  }

  test('a chosen file rewritten by the tool, then one removed: Compare says it cannot be read, and works again at once', async () => {
    const folder = await mkdtemp(path.join(tmpdir(), 'swaygen-compare-'));
    const [original, changed] = [path.join(folder, 'demo.rcp'), path.join(folder, 'changed.rcp')];
    const [first, second] = [await changedBytes(2024), await changedBytes(2025)];
    await writeFile(original, await demoBytes());
    const { page, context, errors } = await openPage(browser, fileUrl);
    const compare = page.getByRole('button', { name: 'Compare', exact: true });
    const chooseChanged = () => compareField(page, 'Changed').setInputFiles(changed);
    const SPOILS = [['rewritten', () => writeFile(changed, second)], ['removed', () => rm(changed)]];
    try {
      await compareField(page, 'Original').setInputFiles(original);
      for (const [what, spoil] of SPOILS) {
        await writeFile(changed, first);
        await chooseChanged();
        await spoil();
        await compare.click();
        await page.waitForSelector('body[data-compare="failed"]', { timeout: 10000 });
        assert.equal(await page.locator('#compare-state').textContent(), 'The browser could not read changed.rcp; choose it again.', what);
        assert.ok(await compare.isEnabled(), what);
        assert.equal(await page.locator('#run-state').textContent(), '', what);
        // Chosen again, the file compares at once.
        await writeFile(changed, first);
        await chooseChanged();
        await compare.click();
        await page.waitForSelector('body[data-compare="done"]');
        assert.ok(await page.locator('#compare-changes').getByText(NOTES_CHANGED, { exact: true }).isVisible(), what);
        assert.equal(await page.locator('#compare-state').textContent(), '', what);
      }
      // The listening part, which reads the compared files too, took the
      // unreadable ones without an error.
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      await rm(folder, { recursive: true, force: true });
    }
  });

  // Names the worker has used or uses for its own files and folders.
  const WORKER_NAMES = [['picture', 'changes.svg'], ['songs', 'original'], ['changed', 'changed'], ['request-1', 'picture']];
  test('files named like the worker\'s own are compared as the native swaygen-diff compares them', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    for (const [first, second] of WORKER_NAMES) {
      const original = [first, await demoBytes()];
      const changed = [second, await changedBytes()];
      const native = first === second ? [`original/${first}`, `changed/${second}`] : [first, second];
      const diff = await diffNatively([native[0], original[1]], [native[1], changed[1]]);
      const names = `${first}, ${second}`;
      assert.equal(await compareOnPage(page, original, changed), 'done', names);
      assert.equal(await shownTsv(page.locator('#compare-changes')), diff.tsv, names);
      assert.equal(await page.locator('#compare-state').textContent(), '', names);
      assert.equal(await page.locator('#run-state').textContent(), '', names);
    }
    await context.close();
  });

  test('the engine stopping in a comparison is told under Compare, not under Run, and the next comparison works', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    const [worker] = page.workers();
    await worker.evaluate(() => {
      engine._swaygen_page_diff = () => { throw new Error('stopped by the test'); };
    });
    const pair = [['demo.rcp', await demoBytes()], ['changed.rcp', await changedBytes()]];
    assert.equal(await compareOnPage(page, ...pair), 'failed');
    assert.equal(await page.locator('#compare-state').textContent(), 'The engine stopped; it has been started again.');
    assert.equal(await page.locator('#run-state').textContent(), '');
    await page.waitForSelector('body[data-engine="ready"]');
    assert.equal(await compareOnPage(page, ...pair), 'done');
    assert.equal(await page.locator('#compare-state').textContent(), '');
    await context.close();
  });
});

describe('languages and accessibility', () => {
  async function seriousViolations(page) {
    await page.evaluate(axeSource);
    const { violations } = await page.evaluate(() => window.axe.run(document));
    return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }

  for (const [locale, language, run, song] of [['en-US', 'en', 'Run', 'Song'], ['ja-JP', 'ja', '実行', '曲']]) {
    test(`${locale}: labels in ${language}, no serious or critical violation before and after a run`, async () => {
      const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20%2FS5%20ALL&seed=5`, { locale });
      assert.equal(await page.locator('html').getAttribute('lang'), language);
      assert.deepEqual(await seriousViolations(page), []);
      await page.getByLabel(song, { exact: true }).setInputFiles(demo);
      await page.getByRole('button', { name: run, exact: true }).click();
      await page.waitForSelector('body[data-run="done"]');
      assert.deepEqual(await seriousViolations(page), []);
      await context.close();
    });
  }

  test('the language switch relabels the page and keeps the console text the tool\'s', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20ALL&seed=5`);
    await chooseSong(page, demo);
    const { consoleText } = await runOnPage(page);
    await page.getByLabel('Language', { exact: true }).selectOption('ja');
    assert.equal(await page.locator('html').getAttribute('lang'), 'ja');
    assert.ok(await page.getByRole('button', { name: '実行', exact: true }).isVisible());
    assert.ok(await page.getByRole('link', { name: 'ダウンロード', exact: true }).isVisible());
    assert.equal(await page.locator('#run-state').textContent(), '終了しました。');
    assert.equal(await page.locator('#console').textContent(), consoleText);
    await context.close();
  });

  test('the command line sets SWAYGEN_LANG=en while the page is in English, and only then', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20ALL&seed=5`);
    const address = await page.evaluate(() => location.hash);
    // Each step, from the one before, and the command line it gives.
    const STEPS = [
      [null, 'SWAYGEN_LANG=en SWAYGEN_SEED=5 swaygen /V10 ALL song.rcp song-out.rcp'],
      [['language', 'ja'], 'SWAYGEN_SEED=5 swaygen /V10 ALL song.rcp song-out.rcp'],
      [['seed', ''], 'swaygen /V10 ALL song.rcp song-out.rcp'],
      [['language', 'en'], 'SWAYGEN_LANG=en swaygen /V10 ALL song.rcp song-out.rcp'],
      [['seed', '6'], 'SWAYGEN_LANG=en SWAYGEN_SEED=6 swaygen /V10 ALL song.rcp song-out.rcp'],
    ];
    for (const [step, command] of STEPS) {
      if (step?.[0] === 'language') await page.locator('#language').selectOption(step[1]);
      if (step?.[0] === 'seed') await page.locator('#seed').fill(step[1]);
      assert.equal(await shownCommand(page), command, String(step));
    }
    // The address holds no language: a link opens in the reader's.
    await page.locator('#language').selectOption('ja');
    assert.equal(await page.evaluate(() => location.hash), address.replace('seed=5', 'seed=6'));
    await context.close();
    const japanese = await openPage(browser, `${fileUrl}#args=%2FV10%20ALL&seed=5`, { locale: 'ja-JP' });
    assert.equal(await shownCommand(japanese.page), 'SWAYGEN_SEED=5 swaygen /V10 ALL song.rcp song-out.rcp');
    await japanese.context.close();
  });

  // Kana, kanji and full-width forms.
  const JAPANESE = /[\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef]/;

  test('the engine speaks the page\'s language: the console, the picture and a refusal, as the native programs in it', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20%2FS5%20ALL&seed=5`);
    await chooseSong(page, demo);
    const g36 = await readFile(path.join(examples, 'demo.g36'));
    const shown = {};
    for (const language of ['en', 'ja']) {
      await page.locator('#language').selectOption(language);
      const run = await runOnPage(page);
      const native = await runNatively(await shownCommand(page), demo, 'demo.rcp', 'demo-out.rcp');
      assert.equal(run.consoleText, native.consoleText, language);
      assert.ok(run.download.bytes.equals(native.output), language);
      await page.waitForSelector('body[data-run-changes="shown"]');
      const diff = await diffNatively(['demo.rcp', await readFile(demo)], ['demo-out.rcp', native.output], language);
      const picture = (await shownPictureTexts(page.locator('#run-changes'))).join('\n');
      assert.equal(picture, (await pictureTexts(page, diff.svg)).join('\n'), language);
      // Two files that are not one song: swaygen-diff's refusal.
      await page.locator('#original').setInputFiles({ name: 'demo.rcp', mimeType: 'application/octet-stream', buffer: await readFile(demo) });
      await page.locator('#changed').setInputFiles({ name: 'demo.g36', mimeType: 'application/octet-stream', buffer: g36 });
      await page.locator('#compare').click();
      await page.waitForSelector('body[data-compare="done"]');
      const refusal = await page.locator('#compare-changes pre').textContent();
      assert.equal(refusal, (await diffNatively(['demo.rcp', await readFile(demo)], ['demo.g36', g36], language)).message, language);
      shown[language] = { console: run.consoleText, picture, refusal };
    }
    // In English nothing is Japanese (the song's title and names are ASCII);
    // in Japanese the tool's own texts.
    for (const [what, text] of Object.entries(shown.en)) assert.doesNotMatch(text, JAPANESE, what);
    assert.match(shown.en.console, /\nVelocity {6}: \+10\n/);
    assert.match(shown.en.refusal, /Not the same song: /);
    assert.match(shown.ja.console, /\nベロシティー {6}：\+10\n/);
    assert.match(shown.ja.refusal, /同じ曲ではありません：/);
    assert.match(shown.ja.picture, JAPANESE);
    assert.notEqual(shown.en.picture, shown.ja.picture);
    await context.close();
  });

  test('at a phone\'s width nothing is wider than the screen', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20ALL&seed=5`, { viewport: { width: 360, height: 740 } });
    await chooseSong(page, demo);
    await runOnPage(page);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
    await context.close();
  });
});

describe('the screenshot', () => {
  test('of the page after a run, kept in the build folder', async () => {
    const { takeScreenshot } = await import('./screenshot.mjs');
    const file = await outputFile('swaygen-page.png');
    await takeScreenshot(browser, file);
    const png = await readFile(file);
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  });
});
