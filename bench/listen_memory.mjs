// The browser page's memory for a large SoundFont: the resident memory of
// the page's renderer processes (the audio worklet runs in the page's
// process) with the built-in bank, and again after choosing a SoundFont of
// SAMPLES samples of a mebisample each (128 MiB by default), playing a note
// on every key, so that every sample has been read, and collecting the
// page's garbage. In a browser profile of its own on disk, as a user's, so
// that the browser keeps the SoundFont. Linux only (it reads /proc). The
// page is build-web/swaygen.html unless SWAYGEN_PAGE names one; several
// pages may be given on the command line instead, to compare.
//
//   node bench/listen_memory.mjs [PAGE...]
import { readFileSync, readdirSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { GEN, writeSoundFont } from '../src/web/bank/sf2.mjs';
import { makeSmf, ticksAt } from '../tests/web/smf.mjs';
import { pagePath } from '../tests/web/support.mjs';
import { chromium } from '../tests/web/node_modules/playwright-core/index.mjs';

const SAMPLES = Number(process.env.SAMPLES ?? 64);
const FRAMES = 1 << 20;
const MIB = 1 << 20;

// One preset whose keys each pair play a sample of their own.
function largeSoundFont() {
  const samples = [];
  const zones = [];
  for (let i = 0; i < SAMPLES; ++i) {
    const data = Int16Array.from({ length: FRAMES }, (_, at) => Math.round(12000 * Math.sin((2 * Math.PI * at * (i + 1)) / 97)));
    samples.push({ name: `sample ${i}`, data, rate: 44100, rootKey: 60, loop: [1000, FRAMES - 1000] });
    zones.push({ generators: [[GEN.keyRange, [(2 * i) % 128, ((2 * i) % 128) + 1]], [GEN.sampleModes, 1]], sample: i });
  }
  return writeSoundFont({
    name: 'large', samples, instruments: [{ name: 'large', zones }],
    presets: [{ name: 'Large', bank: 0, program: 0, zones: [{ generators: [], instrument: 0 }] }],
  });
}

const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ')[1]);
const isMine = (pid) => {
  for (let at = pid; at > 1; at = parentOf(at)) if (at === process.pid) return true;
  return false;
};
// The resident memory of this process's browser's renderers, in MiB.
function rendererMemory() {
  let kib = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer') || !isMine(Number(pid))) continue;
      kib += Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

const folder = await mkdtemp(path.join(tmpdir(), 'swaygen-memory-'));
try {
  const soundFont = path.join(folder, 'large.sf2');
  const bytes = largeSoundFont();
  await writeFile(soundFont, bytes);
  const song = makeSmf({ notes: Array.from({ length: 128 }, (_, key) => ({ key, tick: ticksAt(key * 0.01), ticks: ticksAt(0.3) })) });
  const pages = process.argv.length > 2 ? process.argv.slice(2) : [pagePath];
  for (const page of pages) {
    const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
    const browser = await chromium.launchPersistentContext(await mkdtemp(path.join(folder, 'profile-')), {
      executablePath: process.env.SWAYGEN_CHROMIUM ?? '/usr/bin/chromium', args,
    });
    const tab = await browser.newPage();
    await tab.goto(pathToFileURL(page).href);
    await tab.waitForSelector('body[data-engine="ready"]');
    await tab.evaluate((smf) => window.swaygenListen.listen({ original: Uint8Array.from(smf) }), [...song]);
    await tab.waitForTimeout(1000);
    const before = rendererMemory();
    await tab.getByLabel(/^Your SoundFont \(/).setInputFiles(soundFont);
    await tab.locator('#listen-state').filter({ hasText: 'Playing with: Your SoundFont: large.sf2.' }).waitFor({ timeout: 120000 });
    await tab.getByRole('button', { name: 'Play', exact: true }).click();
    await tab.waitForTimeout(3000);
    await (await browser.newCDPSession(tab)).send('HeapProfiler.collectGarbage');
    await tab.waitForTimeout(1000);
    const after = rendererMemory();
    console.log(`${page}: a SoundFont of ${(bytes.length / MIB).toFixed(0)} MiB, renderer ${before.toFixed(0)} → ${after.toFixed(0)} MiB (+${(after - before).toFixed(0)} MiB)`);
    await browser.close();
  }
} finally {
  await rm(folder, { recursive: true, force: true });
}
