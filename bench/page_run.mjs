// The browser page's run of a song in Chromium, from Run to the download
// ready, against the native whole run of the same command line (a process
// started and waited for), alternating the two; and the page's load time,
// from the start of its navigation to the engine ready. Medians of RUNS runs
// each; the page's own performance marks time it.
//
//   node bench/page_run.mjs SONG SWAYGEN      (bench/page_run.sh makes both)
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chooseSong, fileUrl, launchBrowser, openPage, runOnPage } from '../tests/web/support.mjs';

const [song, swaygen] = process.argv.slice(2);
if (!song || !swaygen) {
  console.error('usage: node bench/page_run.mjs SONG SWAYGEN');
  process.exit(2);
}
const runs = Number(process.env.RUNS ?? 11);
const settings = '#args=%2FV10%20%2FS5%20ALL&seed=1234';
const name = path.basename(song);
const outputName = name.replace(/(\.[^.]*)?$/, '-out$1');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The native run in a folder of its own, as the page's command line has it.
async function nativeRunner(folder) {
  execFileSync('cp', [song, path.join(folder, name)]);
  const options = { cwd: folder, env: { ...process.env, SWAYGEN_SEED: '1234' }, stdio: ['ignore', 'ignore', 'inherit'] };
  return () => {
    const start = process.hrtime.bigint();
    execFileSync(swaygen, ['/V10', '/S5', 'ALL', name, outputName], options);
    return Number(process.hrtime.bigint() - start) / 1e6;
  };
}

async function loadTimes(browser) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const { page, context } = await openPage(browser, fileUrl + settings);
    times.push(await page.evaluate(() => performance.getEntriesByName('swaygen-engine-ready')[0].startTime));
    await context.close();
  }
  return times;
}

// One run on the page: Run to the download ready, by the page's marks.
async function pageRun(page) {
  const { download } = await runOnPage(page);
  const time = await page.evaluate(() => {
    const last = (mark) => performance.getEntriesByName(mark).at(-1).startTime;
    return last('swaygen-download-ready') - last('swaygen-run');
  });
  await page.waitForSelector('body[data-run-changes="shown"]');
  return { time, output: download.bytes };
}

// The page's runs and the native ones alternate, so that both see the same
// load of the machine; the first of each only warms up.
async function pairedTimes(browser, folder) {
  const native = await nativeRunner(folder);
  const { page, context } = await openPage(browser, fileUrl + settings);
  await chooseSong(page, song);
  const first = await pageRun(page);
  native();
  const output = await readFile(path.join(folder, outputName));
  if (!first.output.equals(output)) throw new Error('the page and the native run wrote different songs');
  const pages = [];
  const natives = [];
  for (let i = 0; i < runs; ++i) {
    if (i % 2 === 1) natives.push(native());
    pages.push((await pageRun(page)).time);
    if (i % 2 === 0) natives.push(native());
  }
  await context.close();
  return { pages, natives };
}

const browser = await launchBrowser();
const folder = await mkdtemp(path.join(tmpdir(), 'swaygen-bench-'));
try {
  const loads = await loadTimes(browser);
  const { pages, natives } = await pairedTimes(browser, folder);
  const ratios = pages.map((time, i) => time / natives[i]);
  console.log(`song: ${name}, ${(await readFile(song)).length} bytes; /V10 /S5 ALL, seed 1234; ${runs} runs of each, alternating`);
  console.log(`native whole run, median: ${median(natives).toFixed(2)} ms`);
  console.log(`page, Run to the download ready, median: ${median(pages).toFixed(2)} ms (the same song as the native run)`);
  console.log(`median ratio page/native: ${median(ratios).toFixed(2)} (target: at most 3)`);
  console.log(`page load to the engine ready, median: ${median(loads).toFixed(1)} ms`);
} finally {
  await browser.close();
  await rm(folder, { recursive: true, force: true });
}
