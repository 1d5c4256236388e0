// The page around the runs: its address, the network, dropping a song, the
// progress as it comes, the copy button, comparing two files, both
// languages, accessibility, a phone's width, and the screenshot.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  chooseSong, diffNatively, examples, fileUrl, launchBrowser, midiNatively, openPage, outputFile, pictureElements, runNatively,
  runOnPage, shownCommand, shownPictureElements, shownTsv, startServer,
} from './support.mjs';

const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const demo = path.join(examples, 'demo.rcp');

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
      command: 'SWAYGEN_SEED=1234 swaygen /V10 /S5 ALL song.rcp song-out.rcp',
      fields: { velocity: '10', step: '5', seed: '1234' },
    },
    {
      // Later options override earlier ones and the switches stay on, as in
      // the tool; ",9" is the first measure 9, as the tool reads it.
      hash: `#args=${encodeURIComponent('/v5 /V7 /N /T0 /t0,96 /M,9 /p3 1,2')}&seed=77`,
      command: 'SWAYGEN_SEED=77 swaygen /V7 /N /P3 /t0,96 /M9 1,2 song.rcp song-out.rcp',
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
    assert.equal(await shownCommand(page), 'swaygen /V11 /S5 /t0,48 ALL song.rcp song-out.rcp');
    assert.equal(await hashOf(page), '#args=%2FV11%20%2FS5%20%2Ft0%2C48%20ALL');
    await context.close();
  });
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
    assert.equal(command, 'SWAYGEN_SEED=808 swaygen /V10 /S5 ALL dropped.rcp dropped-out.rcp');
    const shown = await runOnPage(page);
    const native = await runNatively(command, demo, 'dropped.rcp', 'dropped-out.rcp');
    assert.ok(shown.download.bytes.equals(native.output));
    await context.close();
  });

  test('after a run, both songs download as the MIDI files the native swaygen-midi writes', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV20%20%2FS5%20ALL&seed=99`);
    for (const [file, name] of [[demo, 'band.rcp'], [path.join(examples, 'demo.g36'), 'band.g36']]) {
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

  test('the progress lines come as the tracks are done, not all at the end', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20ALL&seed=1`);
    await chooseSong(page, path.join(examples, 'demo.g36'));
    await page.evaluate(() => {
      window.consoleUpdates = 0;
      new MutationObserver((records) => { window.consoleUpdates += records.length; })
        .observe(document.getElementById('console'), { childList: true });
    });
    await runOnPage(page);
    // One update at least for each of the song's 36 tracks.
    assert.ok(await page.evaluate(() => window.consoleUpdates) >= 36);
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
    assert.match(await page.locator('#console').textContent(), /ベロシティー {6}：\+6\n/);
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
  const changedBytes = async () => {
    const command = 'SWAYGEN_SEED=2024 swaygen /v8 /S4 ALL demo.rcp changed.rcp';
    return (await runNatively(command, demo, 'demo.rcp', 'changed.rcp')).output;
  };
  // Pairs of [name, bytes]: the page's fields take the names, the native
  // swaygen-diff the same names (through folders where the two are alike).
  const PAIRS = [
    { name: 'a song and its changed copy', pair: async () => [['demo.rcp', await demoBytes()], ['changed.rcp', await changedBytes()]], outcome: 'They differ only in the steps, gates and velocities of notes.' },
    { name: 'a song and its copy', pair: async () => [['demo.rcp', await demoBytes()], ['copy.rcp', await demoBytes()]], outcome: 'The two songs are identical.' },
    {
      name: 'two files of one name', pair: async () => [['song.rcp', await demoBytes()], ['song.rcp', await changedBytes()]],
      native: ['original/song.rcp', 'changed/song.rcp'], outcome: 'They differ only in the steps, gates and velocities of notes.',
    },
    { name: 'two songs that are not one song', pair: async () => [['demo.rcp', await demoBytes()], ['demo.g36', await readFile(path.join(examples, 'demo.g36'))]] },
  ];

  for (const { name, pair, native, outcome } of PAIRS) {
    test(`${name}: what the native swaygen-diff --tsv --svg shows`, async () => {
      const [original, changed] = await pair();
      const diff = await diffNatively([native?.[0] ?? original[0], original[1]], [native?.[1] ?? changed[0], changed[1]]);
      const { page, context } = await openPage(browser, fileUrl);
      const file = ([fileName, buffer]) => ({ name: fileName, mimeType: 'application/octet-stream', buffer });
      // The comparison's file fields; the listening part has radio buttons of the same names.
      const compare = page.locator('#compare-section');
      await compare.getByLabel('Original', { exact: true }).setInputFiles(file(original));
      await compare.getByLabel('Changed', { exact: true }).setInputFiles(file(changed));
      await page.getByRole('button', { name: 'Compare', exact: true }).click();
      await page.waitForSelector('body[data-compare="done"]');
      const shown = page.locator('#compare-changes');
      if (outcome) {
        assert.ok(diff.status < 2, diff.message);
        assert.ok(await shown.getByText(outcome, { exact: true }).isVisible());
        assert.equal(await shownTsv(shown), diff.tsv);
        assert.deepEqual(await shownPictureElements(shown), pictureElements(diff.svg));
      } else {
        assert.equal(diff.status, 2);
        assert.match(diff.message, /同じ曲ではありません/);
        assert.equal(await shown.locator('pre').textContent(), diff.message);
        assert.equal(await shown.locator('table').count(), 0);
      }
      await context.close();
    });
  }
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
