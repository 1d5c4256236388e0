// The transport in the page: Play/Pause, Stop, the position, switching
// between the original and the changed song while playing, Loop, and the
// keyboard, on songs made in the test and played in real time.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import path from 'node:path';
import { makeSmf, ticksAt } from './smf.mjs';
import { chooseSong, examples, fileUrl, launchBrowser, madeSong, openPage, outputFile, runOnPage, startServer } from './support.mjs';

const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Half a second of a note every half second for `seconds`: the original at
// middle C, the changed song an octave up, so that each is told by its sound.
const repeated = (key, seconds) => makeSmf({
  notes: Array.from({ length: Math.round(seconds * 2) }, (_, i) => ({ key, tick: ticksAt(i * 0.5), ticks: ticksAt(0.5) })),
});

async function listenTo(page, original, changed) {
  await page.evaluate(({ a, b }) => window.swaygenListen.listen({ original: Uint8Array.from(a), changed: b && Uint8Array.from(b) }),
    { a: [...original], b: changed ? [...changed] : null });
}

const position = (page) => page.evaluate(() => window.swaygenListen.transport.player.time);

// Taps on each song's sound after its gain, and on what goes to the
// speakers: RMS levels over the last 256 samples.
async function tapLevels(page) {
  await page.evaluate(() => {
    const { player } = window.swaygenListen.transport;
    const tap = (node) => {
      const analyser = player.context.createAnalyser();
      analyser.fftSize = 256;
      node.connect(analyser);
      return analyser;
    };
    window.levelTaps = { original: tap(player.sides.original.gain), changed: tap(player.sides.changed.gain), output: tap(player.output) };
    window.levelOf = (name) => {
      const data = new Float32Array(256);
      window.levelTaps[name].getFloatTimeDomainData(data);
      return Math.sqrt(data.reduce((sum, value) => sum + value * value, 0) / data.length);
    };
  });
}

// Milliseconds from now until the page's window.quiet() holds, polled in
// the page, or null after a second.
function millisecondsUntilQuiet(page) {
  return page.evaluate(async () => {
    const start = performance.now();
    while (performance.now() - start < 1000) {
      if (window.levelOf('output') < 1e-4) return performance.now() - start;
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
    return null;
  });
}

// From the moment the switch to the changed song takes effect (its change
// event) until the changed song is heard and the original is not, polled
// in the page: milliseconds, or null after a second.
async function watchSwitch(page) {
  await page.evaluate(() => {
    window.switchHeard = new Promise((resolve) => {
      document.getElementById('listen-changed').addEventListener('change', async () => {
        const start = performance.now();
        while (performance.now() - start < 1000) {
          if (window.levelOf('changed') > 0.005 && window.levelOf('original') < 1e-3) {
            resolve(performance.now() - start);
            return;
          }
          await new Promise((next) => setTimeout(next, 1));
        }
        resolve(null);
      }, { once: true });
    });
  });
}

describe('the transport', () => {
  for (const where of ['file', 'http']) {
    test(`from ${where}: switching at 10 s goes on from there, the other song heard within 50 ms; Pause and Stop leave no sound`, async (t) => {
      const server = where === 'http' ? await startServer() : null;
      const { page, context, errors } = await openPage(browser, server ? server.url : fileUrl);
      await listenTo(page, repeated(60, 20), repeated(72, 20));
      await tapLevels(page);
      await page.locator('#listen-position').fill('9.6');
      await page.getByRole('button', { name: 'Play', exact: true }).click();
      await page.waitForTimeout(400);
      assert.ok(await page.evaluate(() => window.levelOf('original')) > 0.005);
      assert.ok(await page.evaluate(() => window.levelOf('changed')) < 1e-4);
      const before = await position(page);
      assert.ok(before > 9.8 && before < 10.6, `${before}`);

      await watchSwitch(page);
      await page.getByRole('radio', { name: 'Changed' }).check();
      const heard = await page.evaluate(() => window.switchHeard);
      assert.ok(heard !== null && heard < 50, `the changed song heard after ${heard} ms`);
      t.diagnostic(`the changed song heard ${heard.toFixed(1)} ms after the switch`);
      const afterSwitch = await position(page);
      assert.ok(afterSwitch >= before && afterSwitch < before + 1.5, `${before} → ${afterSwitch}`);

      await page.getByRole('button', { name: 'Pause', exact: true }).click();
      const paused = await position(page);
      assert.ok(await millisecondsUntilQuiet(page) !== null, 'silent after Pause');
      await page.waitForTimeout(300);
      assert.ok(Math.abs(await position(page) - paused) < 0.05, 'Pause keeps the position');

      await page.getByRole('button', { name: 'Play', exact: true }).click();
      await page.waitForTimeout(200);
      assert.ok(await position(page) >= paused);
      await page.getByRole('button', { name: 'Stop', exact: true }).click();
      assert.ok(await millisecondsUntilQuiet(page) !== null, 'silent after Stop');
      assert.equal(await position(page), 0);
      assert.equal(await page.getByRole('button', { name: 'Play', exact: true }).count(), 1);
      assert.deepEqual(errors, []);
      await context.close();
      await server?.close();
    });
  }

  test('the position shows m:ss and the measure at the song\'s time signature', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    // 3/4 at 120 quarter notes a minute: a measure is 1.5 s.
    const song = makeSmf({
      notes: [{ key: 60, tick: 0, ticks: ticksAt(0.2) }, { key: 60, tick: ticksAt(75), ticks: ticksAt(0.5) }],
      other: [{ tick: 0, bytes: [0xff, 0x58, 4, 3, 2, 24, 8] }],
    });
    await listenTo(page, song, null);
    const slider = page.getByRole('slider', { name: 'Position' });
    await slider.fill('64.6');
    assert.equal(await slider.getAttribute('aria-valuetext'), '1:04 of 1:15, measure 44');
    // Only one song: nothing to switch to.
    assert.equal(await page.getByRole('radio', { name: 'Changed' }).isDisabled(), true);
    await context.close();
  });

  test('from the keyboard: the space bar plays and pauses, the arrow keys and Home seek', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    await listenTo(page, repeated(60, 30), repeated(72, 30));
    const slider = page.getByRole('slider', { name: 'Position' });
    await slider.focus();
    await page.keyboard.press('End');
    assert.ok(Math.abs(await position(page) - 30) < 0.1);
    await page.keyboard.press('Home');
    for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowRight');
    assert.ok(Math.abs(await position(page) - 5) < 0.1, `${await position(page)}`);
    await page.keyboard.press('PageUp');
    assert.ok(Math.abs(await position(page) - 15) < 0.1);
    await page.keyboard.press('ArrowLeft');
    assert.ok(Math.abs(await position(page) - 14) < 0.1);
    await page.keyboard.press(' ');
    await page.waitForSelector('body[data-listen="playing"]');
    await page.waitForTimeout(300);
    assert.ok(await position(page) > 14.1);
    await page.keyboard.press(' ');
    await page.waitForSelector('body[data-listen="paused"]');
    // Tab reaches the switch; the arrow keys choose the changed song.
    await page.getByRole('radio', { name: 'Original' }).focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.getByRole('radio', { name: 'Changed' }).isChecked(), true);
    assert.equal(await page.evaluate(() => window.swaygenListen.transport.player.listening), 'changed');
    // Tab from the last control before it reaches the view, whose keys seek too.
    await page.locator('#listen-soundfont').focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'listen-view');
    const from = await position(page);
    await page.keyboard.press('ArrowRight');
    assert.ok(Math.abs(await position(page) - from - 1) < 0.1, `${from} → ${await position(page)}`);
    await page.keyboard.press('PageDown');
    assert.ok(Math.abs(await position(page) - Math.max(0, from - 9)) < 0.1, `${await position(page)}`);
    await page.keyboard.press('End');
    assert.ok(Math.abs(await position(page) - 30) < 0.1);
    await page.keyboard.press('Home');
    assert.equal(await position(page), 0);
    await context.close();
  });

  test('the space bar scrolls the console and the page, and plays on the view and at the page\'s end with nothing focused', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20ALL&seed=3`, { viewport: { width: 1280, height: 800 } });
    await chooseSong(page, path.join(examples, 'demo.rcp'));
    await runOnPage(page);
    await page.waitForSelector('body[data-listen-songs="two"]');
    const listening = () => page.locator('body').getAttribute('data-listen');
    const consoleBox = page.locator('#console');
    assert.ok(await consoleBox.evaluate((node) => node.scrollHeight > node.clientHeight), 'the console scrolls');
    await consoleBox.focus();
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.getElementById('console').scrollTop > 0);
    assert.equal(await listening(), 'paused');
    // Nothing focused, the page at its top: space scrolls it.
    await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
    await page.keyboard.press(' ');
    await page.waitForFunction(() => window.scrollY > 0);
    assert.equal(await listening(), 'paused');
    // At the end of the page there is nothing to scroll: space plays and pauses.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.waitForFunction(() => window.scrollY + innerHeight >= document.documentElement.scrollHeight - 1);
    await page.keyboard.press(' ');
    await page.waitForSelector('body[data-listen="playing"]');
    await page.keyboard.press(' ');
    await page.waitForSelector('body[data-listen="paused"]');
    // On the view, wherever the page is.
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.locator('#listen-view').focus();
    await page.keyboard.press(' ');
    await page.waitForSelector('body[data-listen="playing"]');
    await page.keyboard.press(' ');
    await page.waitForSelector('body[data-listen="paused"]');
    assert.match(await page.locator('#listen-keys').textContent(), /Space plays and pauses/);
    await context.close();
  });

  test('Loop on plays the song again from its start; off, it ends', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    await listenTo(page, repeated(60, 3), null);
    await page.getByRole('checkbox', { name: 'Loop' }).check();
    await page.locator('#listen-position').fill('2.5');
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.waitForTimeout(1200);
    const looped = await position(page);
    assert.ok(looped < 2.5 && (await page.locator('body').getAttribute('data-listen')) === 'playing', `${looped}`);
    await page.getByRole('checkbox', { name: 'Loop' }).uncheck();
    await page.waitForSelector('body[data-listen="paused"]', { timeout: 6000 });
    assert.equal(await page.getByRole('button', { name: 'Play', exact: true }).count(), 1);
    await context.close();
  });

  test('Loop is remembered in the browser after a reload, on and off', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    const loop = page.getByRole('checkbox', { name: 'Loop' });
    const looping = () => page.evaluate(() => window.swaygenListen.transport.player.loop);
    await listenTo(page, repeated(60, 2), null);
    await loop.check();
    for (const on of [true, false]) {
      await page.reload();
      await page.waitForSelector('body[data-engine="ready"]');
      await listenTo(page, repeated(60, 2), null);
      assert.equal(await loop.isChecked(), on);
      assert.equal(await looping(), on);
      await loop.setChecked(!on);
    }
    await context.close();
  });
});

describe('Loop, Pause and new songs', () => {
  const sequencerTimes = (page) => page.evaluate(() => {
    const { sides } = window.swaygenListen.transport.player;
    return [sides.original.sequencer.currentHighResolutionTime, sides.changed.sequencer.currentHighResolutionTime];
  });

  test('Loop on with songs of different lengths: both loop at the longer one\'s end and stay at one place every round', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    // 3 s and 3.5 s long, their first notes a little apart.
    const original = makeSmf({ notes: Array.from({ length: 6 }, (_, i) => ({ key: 60, tick: ticksAt(i * 0.5), ticks: ticksAt(0.5) })) });
    const changed = makeSmf({ notes: Array.from({ length: 7 }, (_, i) => ({ key: 72, tick: ticksAt(0.03 + i * 0.5), ticks: ticksAt(0.47) })) });
    await listenTo(page, original, changed);
    await page.getByRole('checkbox', { name: 'Loop' }).check();
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    const started = await page.evaluate(() => window.swaygenListen.transport.player.context.currentTime);
    // Into the second round, then the third.
    for (const at of [4.5, 8.0]) {
      await page.waitForFunction(({ from, seconds }) => window.swaygenListen.transport.player.context.currentTime - from >= seconds,
        { from: started, seconds: at }, { timeout: 15000 });
      const [a, b] = await sequencerTimes(page);
      assert.ok(Math.abs(a - b) < 0.1, `at ${at} s: original at ${a}, changed at ${b}`);
      assert.ok(a < 3.5, `at ${at} s the songs play their round again: ${a}`);
    }
    await context.close();
  });

  for (const where of ['file', 'http']) {
    test(`from ${where}, for a new user: Loop ticked and the page reloaded at once is still on, with the browser's database slow`, async (t) => {
      const server = where === 'http' ? await startServer() : null;
      t.after(() => server?.close());
      const context = await browser.newContext();
      t.after(() => context.close());
      // A busy machine: the database opens a while after it is asked to.
      await context.addInitScript(() => {
        const open = IDBFactory.prototype.open;
        IDBFactory.prototype.open = function slowly(...args) {
          const request = open.apply(this, args);
          const handlers = {};
          for (const name of ['onsuccess', 'onerror']) {
            Object.defineProperty(request, name, { set(handler) { handlers[name] = handler; }, get() { return handlers[name]; } });
          }
          for (const type of ['success', 'error']) {
            request.addEventListener(type, (event) => setTimeout(() => handlers[`on${type}`]?.call(request, event), 500));
          }
          return request;
        };
      });
      const page = await context.newPage();
      await page.goto(server ? server.url : fileUrl);
      await page.waitForSelector('body[data-engine="ready"]');
      await listenTo(page, repeated(60, 2), null);
      const loop = page.getByRole('checkbox', { name: 'Loop' });
      await loop.check();
      await page.reload();
      await page.waitForSelector('body[data-engine="ready"]');
      await listenTo(page, repeated(60, 2), null);
      assert.equal(await loop.isChecked(), true);
      assert.equal(await page.evaluate(() => window.swaygenListen.transport.player.loop), true);
    });
  }

  test('Pause and Stop silence a song\'s reverb at once', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    // Loud notes struck every quarter of a second, sent fully to the reverb.
    const song = makeSmf({
      notes: Array.from({ length: 40 }, (_, i) => ({ key: 48 + (i % 8) * 3, velocity: 127, tick: ticksAt(i * 0.25), ticks: ticksAt(1) })),
      other: [{ tick: 0, bytes: [0xb0, 91, 127] }, { tick: 0, bytes: [0xb0, 7, 127] }],
    });
    await listenTo(page, song, null);
    await tapLevels(page);
    for (const button of ['Pause', 'Stop']) {
      await page.getByRole('button', { name: 'Play', exact: true }).click();
      await page.waitForTimeout(1500);
      const level = await page.evaluate(() => window.levelOf('output'));
      assert.ok(level > 0.005, `${button}: playing at ${level}`);
      await page.getByRole('button', { name: button, exact: true }).click();
      const quiet = await millisecondsUntilQuiet(page);
      assert.ok(quiet !== null && quiet < 100, `${button}: silent after ${quiet} ms`);
      // And it stays so: no tail comes back.
      await page.waitForTimeout(200);
      assert.ok(await page.evaluate(() => window.levelOf('output')) < 1e-4, `${button}: still silent`);
    }
    await context.close();
  });

  test('new songs go on playing from the same place; while paused, a run\'s stay there and another song is at its start', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    const original = repeated(60, 20);
    await listenTo(page, original, repeated(72, 20));
    await page.locator('#listen-position').fill('6');
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.waitForTimeout(500);
    const before = await position(page);
    // A new run of the same song: a new changed song.
    await listenTo(page, original, repeated(67, 20));
    await page.waitForSelector('body[data-listen="playing"]');
    const after = await position(page);
    assert.ok(after >= before - 0.05 && after < before + 1, `${before} → ${after}`);
    assert.equal(await page.getByRole('button', { name: 'Pause', exact: true }).count(), 1);
    await page.waitForTimeout(300);
    assert.ok(await position(page) > after, 'it plays on');
    // Another song, while playing.
    const then = await position(page);
    await listenTo(page, repeated(64, 20), null);
    await page.waitForSelector('body[data-listen="playing"]');
    const other = await position(page);
    assert.ok(other >= then - 0.05 && other < then + 1, `${then} → ${other}`);
    // Paused: a run's songs stay at the place, another song is at its start.
    await page.getByRole('button', { name: 'Pause', exact: true }).click();
    const paused = await position(page);
    await listenTo(page, repeated(64, 20), repeated(76, 20));
    assert.ok(Math.abs(await position(page) - paused) < 0.05, `${paused} → ${await position(page)}`);
    assert.equal(await page.getByRole('button', { name: 'Play', exact: true }).count(), 1);
    await listenTo(page, original, null);
    assert.equal(await position(page), 0);
    await context.close();
  });
});

describe('the transport\'s languages and accessibility', () => {
  async function seriousViolations(page) {
    await page.evaluate(axeSource);
    const { violations } = await page.evaluate(() => window.axe.run(document));
    return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }

  const NAMES = {
    en: { play: 'Play', pause: 'Pause', stop: 'Stop', position: 'Position', listenTo: 'Listen to', original: 'Original', changed: 'Changed', loop: 'Loop', sound: 'Sound' },
    ja: { play: '再生', pause: '一時停止', stop: '停止', position: '位置', listenTo: '聴く曲', original: '元の曲', changed: '変えた曲', loop: 'ループ', sound: '音源' },
  };
  for (const [locale, language] of [['en-US', 'en'], ['ja-JP', 'ja']]) {
    test(`${locale}: the controls named in ${language}, no serious or critical violation before and during playback`, async () => {
      const { page, context } = await openPage(browser, fileUrl, { locale });
      const names = NAMES[language];
      await listenTo(page, repeated(60, 10), repeated(72, 10));
      for (const [role, name] of [['button', names.stop], ['slider', names.position], ['radiogroup', names.listenTo],
        ['radio', names.original], ['radio', names.changed], ['checkbox', names.loop], ['combobox', names.sound]]) {
        assert.equal(await page.getByRole(role, { name, exact: true }).count(), 1, `${role} ${name}`);
      }
      assert.deepEqual(await seriousViolations(page), []);
      await page.getByRole('button', { name: names.play, exact: true }).click();
      await page.getByRole('button', { name: names.pause, exact: true }).waitFor();
      assert.deepEqual(await seriousViolations(page), []);
      await context.close();
    });
  }

  test('the language switch relabels the transport', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    await listenTo(page, repeated(60, 10), null);
    await page.getByLabel('Language', { exact: true }).selectOption('ja');
    assert.equal(await page.getByRole('button', { name: '再生', exact: true }).count(), 1);
    assert.match(await page.getByRole('slider', { name: '位置' }).getAttribute('aria-valuetext'), /^0:00 \/ 0:10、1 小節目$/);
    await context.close();
  });
});

describe('what is played, and the view', () => {
  // The canvas's pixels: how many are in a colour that is neither the
  // background, the outline, the measure lines nor the playhead.
  const filledPixels = (page) => page.evaluate(() => {
    const canvas = document.getElementById('listen-view');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const plain = new Set(['244,244,244', '68,68,68', '187,187,187', '123,50,148']);
    let count = 0;
    for (let i = 0; i < data.length; i += 4) if (!plain.has(`${data[i]},${data[i + 1]},${data[i + 2]}`)) ++count;
    return count;
  });
  const drawn = (page) => page.evaluate(() => ({ ...window.swaygenListen.transport.view.drawn }));

  test('after a run: the original and the changed song, the changed notes filled, the playhead moving with the sound', async () => {
    const { page, context, errors } = await openPage(browser, `${fileUrl}#args=%2FV10%20%2FS5%20ALL&seed=7`);
    await chooseSong(page, path.join(examples, 'demo.rcp'));
    await page.waitForSelector('body[data-listen-songs="one"]');
    const { state } = await runOnPage(page);
    assert.equal(state, 'done');
    await page.waitForSelector('body[data-listen-songs="two"]');
    assert.equal(await page.getByRole('radio', { name: 'Changed' }).isEnabled(), true);
    const still = await drawn(page);
    assert.ok(still.filled > 0 && still.outlined > 0, JSON.stringify(still));
    assert.ok(await filledPixels(page) > 100);
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.waitForTimeout(600);
    const [first, soundAt] = [await drawn(page), await position(page)];
    await page.waitForTimeout(600);
    const [second, laterAt] = [await drawn(page), await position(page)];
    assert.ok(second.playheadX > first.playheadX, `${first.playheadX} → ${second.playheadX}`);
    // The playhead is where the sound is: its x at the position heard.
    const width = await page.evaluate(() => document.getElementById('listen-view').width);
    const expected = ((laterAt - second.windowStart) / 12) * width;
    assert.ok(Math.abs(second.playheadX - expected) < width * 0.02, `${second.playheadX} for ${laterAt} (${soundAt})`);
    await page.getByRole('button', { name: 'Stop', exact: true }).click();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('after a run at 1280×800, Play and the switch are in view without scrolling; at the section, in their place', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20%2FS5%20ALL&seed=7`, { viewport: { width: 1280, height: 800 } });
    await chooseSong(page, path.join(examples, 'demo.rcp'));
    await runOnPage(page);
    await page.waitForSelector('body[data-listen-songs="two"]');
    // What a click at the control's middle reaches: the control itself, within the window.
    const reached = (id) => page.evaluate((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      const [x, y] = [box.left + box.width / 2, box.top + box.height / 2];
      return x >= 0 && y >= 0 && x < innerWidth && y < innerHeight && document.elementFromPoint(x, y)?.id === id;
    }, id);
    const scrolled = await page.evaluate(() => scrollY);
    assert.ok(await page.evaluate(() => document.getElementById('listen-section').getBoundingClientRect().top > innerHeight),
      'the section is below the window');
    const frames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await frames();
    assert.equal(await reached('listen-play'), true);
    assert.equal(await reached('listen-changed'), true);
    await page.getByRole('button', { name: 'Play', exact: true }).click();
    await page.waitForSelector('body[data-listen="playing"]');
    await page.getByRole('button', { name: 'Pause', exact: true }).click();
    assert.equal(await page.evaluate(() => scrollY), scrolled);
    // At the section the bar is in its place, under the heading, once.
    await page.locator('#listen-heading').scrollIntoViewIfNeeded();
    await frames();
    const [heading, play] = await page.evaluate(() => ['listen-heading', 'listen-play'].map((id) => document.getElementById(id).getBoundingClientRect().top));
    assert.ok(play > heading && play - heading < 150, `${heading} ${play}`);
    assert.equal(await page.getByRole('button', { name: 'Play', exact: true }).count(), 1);
    await context.close();
  });

  // A song of 120 notes over 71 keys in 12 s: in the changed song 99 of
  // them 10 harder, one 107 harder, and 20 as they were.
  function wideSong(changed) {
    const notes = Array.from({ length: 120 }, (_, i) => {
      const velocity = i < 99 ? 60 : i === 99 ? 20 : 80;
      const change = !changed || i >= 100 ? 0 : i < 99 ? 10 : 107;
      return { channel: i % 16 === 9 ? 0 : i % 16, key: 30 + ((i * 7) % 71), velocity: velocity + change, tick: ticksAt(i * 0.095), ticks: ticksAt(0.3) };
    });
    return makeSmf({ notes });
  }

  // The canvas's pixels at devicePixelRatio 2: how many of each colour, and
  // the shortest run down a column of the given colour that does not touch
  // the canvas's edges.
  const rollPixels = (page, colour = null) => page.evaluate((colour) => {
    const canvas = document.getElementById('listen-view');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const at = (x, y) => { const i = 4 * (y * canvas.width + x); return `${data[i]},${data[i + 1]},${data[i + 2]}`; };
    const counts = {};
    for (let y = 0; y < canvas.height; ++y) for (let x = 0; x < canvas.width; ++x) counts[at(x, y)] = (counts[at(x, y)] ?? 0) + 1;
    let shortestRun = Infinity;
    for (let x = 0; colour && x < canvas.width; x += 5) {
      let run = 0;
      for (let y = 0; y <= canvas.height; ++y) {
        if (y < canvas.height && at(x, y) === colour) ++run;
        else {
          if (run > 0 && y - run > 0 && y < canvas.height) shortestRun = Math.min(shortestRun, run);
          run = 0;
        }
      }
    }
    return { counts, shortestRun, width: canvas.width, height: canvas.height, cssWidth: canvas.clientWidth, cssHeight: canvas.clientHeight };
  }, colour);

  const luminance = (rgb) => {
    const [r, g, b] = rgb.split(',').map((value) => {
      const c = Number(value) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const contrast = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) / (Math.min(luminance(a), luminance(b)) + 0.05);

  test('the roll of a song over 71 keys at devicePixelRatio 2: sharp, keys at least 4 px tall, unchanged notes plain to see', async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 2 });
    const page = await context.newPage();
    await page.goto(fileUrl);
    await page.waitForSelector('body[data-engine="ready"]');
    await listenTo(page, wideSong(false), wideSong(false));
    await page.locator('#listen-view').scrollIntoViewIfNeeded();
    const roll = await rollPixels(page);
    // The backing store at the device's pixels; 73 rows of keys (one spare
    // above and below) at 4 px or more.
    assert.equal(roll.width, 2 * roll.cssWidth);
    assert.equal(roll.height, 2 * roll.cssHeight);
    assert.ok(roll.cssHeight >= 73 * 4, `${roll.cssHeight} px for 73 keys`);
    // Nothing changed: nothing outlined, every note in one colour, which stands out from the background.
    assert.equal((await drawn(page)).outlined, 0);
    const [background, notes] = Object.entries(roll.counts).sort((a, b) => b[1] - a[1]).map(([colour]) => colour);
    assert.ok(contrast(background, notes) >= 3, `${notes} on ${background}: ${contrast(background, notes).toFixed(2)}:1`);
    const { shortestRun } = await rollPixels(page, notes);
    assert.ok(shortestRun >= 8, `a note ${shortestRun} device pixels tall`);
    await page.screenshot({ path: await outputFile('listen-roll-dpr2.png'), clip: await page.locator('#listen-view').boundingBox() });
    await context.close();
  });

  test('the roll\'s colours: scaled by the 95th percentile of the changes, the outlier clamped; only changed notes outlined', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    await listenTo(page, wideSong(false), wideSong(true));
    const { counts } = await rollPixels(page);
    // 10 harder is as far as the colours go, as is 107 harder; no changed
    // note in the colour of no velocity change.
    const strongest = counts['103,0,31'] ?? 0;
    assert.ok(strongest > 2000, `${strongest} pixels in the strongest colour`);
    assert.ok((counts['168,168,168'] ?? 0) < 100, `${counts['168,168,168']} pixels in the colour of no change`);
    const shown = await drawn(page);
    assert.deepEqual([shown.filled, shown.outlined], [120, 100]);
    await context.close();
  });

  test('a run right after choosing the song: its two songs are the ones loaded', async () => {
    const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20ALL&seed=5`);
    await chooseSong(page, path.join(examples, 'demo.rcp'));
    await runOnPage(page);
    await page.waitForSelector('body[data-listen-songs="two"]', { timeout: 10000 });
    await page.waitForTimeout(500);
    assert.equal(await page.locator('body').getAttribute('data-listen-songs'), 'two');
    assert.equal(await page.getByRole('button', { name: 'Play', exact: true }).isEnabled(), true);
    await context.close();
  });

  test('a click on the view seeks there; Compare plays the two compared files', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    const compare = page.locator('#compare-section');
    const demo = path.join(examples, 'demo.rcp');
    const changed = await madeSong('demo.rcp', 'changed.rcp', (bytes) => bytes);
    await compare.getByLabel('Original', { exact: true }).setInputFiles(demo);
    await compare.getByLabel('Changed', { exact: true }).setInputFiles(changed);
    await page.getByRole('button', { name: 'Compare', exact: true }).click();
    await page.waitForSelector('body[data-listen-songs="two"]');
    const view = page.locator('#listen-view');
    const box = await view.boundingBox();
    await view.click({ position: { x: box.width / 4, y: box.height / 2 } });
    assert.ok(Math.abs(await position(page) - 3) < 0.1, `${await position(page)}`);
    await context.close();
  });

  test('the listening part\'s engine stopping is said, and the next songs play from an engine started again', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    const demo = path.join(examples, 'demo.rcp');
    const started = page.waitForEvent('worker');
    await chooseSong(page, demo);
    const worker = await started;
    await page.waitForSelector('body[data-listen-songs="one"]');
    await worker.evaluate(() => {
      engine._swaygen_page_midi = () => { throw new Error('stopped by the test'); };
    });
    await chooseSong(page, path.join(examples, 'demo.g36'));
    await page.locator('#listen-state').filter({ hasText: 'demo.g36' }).waitFor();
    const compare = page.locator('#compare-section');
    await compare.getByLabel('Original', { exact: true }).setInputFiles(demo);
    await compare.getByLabel('Changed', { exact: true }).setInputFiles(await madeSong('demo.rcp', 'changed.rcp', (bytes) => bytes));
    await page.getByRole('button', { name: 'Compare', exact: true }).click();
    await page.waitForSelector('body[data-listen-songs="two"]', { timeout: 10000 });
    await context.close();
  });

  test('a chosen file that swaygen-midi cannot read is said, and nothing is offered to play', async () => {
    const { page, context } = await openPage(browser, fileUrl);
    const notASong = await madeSong('demo.rcp', 'not-a-song.rcp', () => Buffer.from('not a song at all'));
    await chooseSong(page, notASong);
    await page.locator('#listen-state').filter({ hasText: 'not-a-song.rcp' }).waitFor();
    assert.equal(await page.locator('body').getAttribute('data-listen-songs'), null);
    assert.equal(await page.getByRole('button', { name: 'Play', exact: true }).isDisabled(), true);
    await context.close();
  });
});
