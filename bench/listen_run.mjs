// Listening in the browser page, on a song chosen on the page: the time
// from pressing Play to the first sound rendered (the page's own analyser
// before the speakers, polled in the page), and the built-in bank's offline
// rendering of the song's MIDI file, as seconds of sound per second of
// work: the whole render of RENDER_SECONDS, and the rendering alone, from
// the difference to a render of a sixth as long (which takes the same time
// to read the song and start); then the same for the song with every track
// sending 40 to the reverb (a GS module's default), as most songs do, which
// keeps the synthesizer's effects running. Medians of RUNS runs each.
//
//   node bench/listen_run.mjs SONG SONG.mid      (bench/listen_run.sh makes both)
import { readFile } from 'node:fs/promises';
import { chooseSong, fileUrl, launchBrowser, openPage } from '../tests/web/support.mjs';
import { BasicMIDI, MIDIMessage } from '../src/web/node_modules/spessasynth_core/dist/index.js';

const [song, midi] = process.argv.slice(2);
if (!song || !midi) {
  console.error('usage: node bench/listen_run.mjs SONG SONG.mid');
  process.exit(2);
}
const runs = Number(process.env.RUNS ?? 9);
const renderSeconds = Number(process.env.RENDER_SECONDS ?? 60);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Play pressed to the first rendered block louder than silence, in ms.
async function playToSound(browser) {
  const { page, context } = await openPage(browser, fileUrl);
  await chooseSong(page, song);
  await page.waitForSelector('body[data-listen-songs="one"]', { timeout: 120000 });
  await page.evaluate(() => {
    window.firstSound = new Promise((resolve) => {
      document.getElementById('listen-play').addEventListener('click', async () => {
        const start = performance.now();
        const { output } = window.swaygenListen.transport.player;
        const data = new Float32Array(output.fftSize);
        while (performance.now() - start < 5000) {
          output.getFloatTimeDomainData(data);
          if (data.some((value) => Math.abs(value) > 1e-4)) {
            resolve(performance.now() - start);
            return;
          }
          await new Promise((next) => setTimeout(next, 1));
        }
        resolve(null);
      }, { capture: true, once: true });
    });
  });
  await page.getByRole('button', { name: 'Play', exact: true }).click();
  const time = await page.evaluate(() => window.firstSound);
  await context.close();
  return time;
}

// Seconds of work for a render of `seconds` of sound.
async function renderTime(browser, bytes, seconds) {
  const { page, context } = await openPage(browser, fileUrl);
  const result = await page.evaluate(async ({ smf, seconds }) => {
    const start = performance.now();
    await window.swaygenListen.renderSong(Uint8Array.from(smf), { banks: [window.swaygenListen.builtInBank()], seconds });
    return (performance.now() - start) / 1000;
  }, { smf: [...bytes], seconds });
  await context.close();
  return result;
}

// The MIDI file with a reverb send of 40 at the start of every track that
// plays on a channel.
function withReverb(bytes) {
  const midi = BasicMIDI.fromArrayBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  for (const track of midi.tracks) {
    const first = track.events.find((event) => event.statusByte >= 0x80 && event.statusByte < 0xf0);
    if (first) track.addEvent(new MIDIMessage(0, 0xb0 | (first.statusByte & 0x0f), Uint8Array.of(91, 40)), 0);
  }
  midi.flush();
  return new Uint8Array(midi.writeMIDI());
}

// Render speeds of a song: {whole, rendering, setup}, medians.
async function renderSpeeds(browser, bytes) {
  const whole = [];
  const rendering = [];
  const setup = [];
  const short = renderSeconds / 6;
  for (let i = 0; i < Math.max(3, Math.floor(runs / 3)); ++i) {
    const [shortTime, longTime] = [await renderTime(browser, bytes, short), await renderTime(browser, bytes, renderSeconds)];
    whole.push(renderSeconds / longTime);
    rendering.push((renderSeconds - short) / (longTime - shortTime));
    setup.push(shortTime - short / rendering.at(-1));
  }
  return { whole: median(whole), rendering: median(rendering), setup: median(setup) };
}

const browser = await launchBrowser();
try {
  const bytes = await readFile(midi);
  const starts = [];
  for (let i = 0; i < runs; ++i) starts.push(await playToSound(browser));
  const plain = await renderSpeeds(browser, bytes);
  const reverb = await renderSpeeds(browser, withReverb(bytes));
  console.log(`Play to the first sound: median ${median(starts).toFixed(1)} ms (${starts.map((t) => t?.toFixed(0)).join(' ')}); target under 150 ms`);
  for (const [what, speeds] of [['', plain], [' sending to the reverb', reverb]]) {
    console.log(`offline render of ${renderSeconds} s of the song${what} with the built-in bank, as a whole: median ${speeds.whole.toFixed(1)}× real time`);
    console.log(`  the rendering alone: median ${speeds.rendering.toFixed(1)}× real time (target at least 20×), after ${speeds.setup.toFixed(1)} s to read the song and start`);
  }
} finally {
  await browser.close();
}
