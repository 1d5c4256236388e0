// What the browser tests share: Debian's Chromium driven by Playwright, the
// page opened from file:// or from a server on 127.0.0.1, runs through the
// page's own controls, and the native swaygen run on the command line the
// page shows.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile, mkdir } from 'node:fs/promises';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const examples = path.join(root, 'examples');
// The page under test, the native programs it is checked against, and where
// the tests leave what they make (the screenshot).
export const pagePath = path.resolve(process.env.SWAYGEN_PAGE ?? path.join(root, 'build-web/swaygen.html'));
export const nativeSwaygen = path.resolve(process.env.SWAYGEN_NATIVE ?? path.join(root, 'build/swaygen'));
export const nativeDiff = path.resolve(process.env.SWAYGEN_NATIVE_DIFF ?? path.join(path.dirname(nativeSwaygen), 'swaygen-diff'));
export const nativeMidi = path.resolve(process.env.SWAYGEN_NATIVE_MIDI ?? path.join(path.dirname(nativeSwaygen), 'swaygen-midi'));
export const outputFolder = path.resolve(process.env.SWAYGEN_WEB_TEST_OUT ?? path.join(path.dirname(pagePath), 'web-tests'));

export async function launchBrowser() {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: process.env.SWAYGEN_CHROMIUM ?? '/usr/bin/chromium', args });
}

// Serves the page alone at /swaygen.html on a free port of 127.0.0.1 and
// records every path asked for.
export async function startServer() {
  const page = await readFile(pagePath);
  const requested = [];
  const server = http.createServer((request, response) => {
    requested.push(request.url);
    if (request.url === '/swaygen.html') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(page);
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/swaygen.html`,
    requested,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export const fileUrl = pathToFileURL(pagePath).href;

// The environment of a native program: the tests' own, with the language
// pinned so that a developer's locale cannot change the texts: Japanese
// (LANG=C.UTF-8, no SWAYGEN_LANG, LC_ALL or LC_MESSAGES), or English with
// SWAYGEN_LANG=en. No SWAYGEN_SEED: a command line gives its own.
function nativeEnvironment(language, extra = {}) {
  const env = { ...process.env, LANG: 'C.UTF-8', ...extra };
  for (const name of ['SWAYGEN_LANG', 'LC_ALL', 'LC_MESSAGES', 'SWAYGEN_SEED']) delete env[name];
  if (language === 'en') env.SWAYGEN_LANG = 'en';
  return env;
}

// A fresh context and page; every request the page or its worker makes is
// logged in requests.
export async function openPage(browser, url, { locale = 'en-US', viewport = { width: 1280, height: 900 } } = {}) {
  const context = await browser.newContext({ locale, viewport, acceptDownloads: true });
  const requests = [];
  context.on('request', (request) => requests.push(request.url()));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(url);
  await page.waitForSelector('body[data-engine="ready"]');
  return { context, page, requests, errors };
}

export async function chooseSong(page, file, name = path.basename(file)) {
  await page.getByLabel('Song', { exact: true }).setInputFiles({
    name, mimeType: 'application/octet-stream', buffer: await readFile(file),
  });
}

// The names of the controls runOnPage presses, in the page's two languages.
const RUN_CONTROLS = { en: { run: 'Run', download: 'Download' }, ja: { run: '実行', download: 'ダウンロード' } };

// Presses Run and waits for the run to end; returns the console text, the
// exit state and, when the page offers one, the download's name and bytes.
export async function runOnPage(page) {
  const names = RUN_CONTROLS[await page.locator('html').getAttribute('lang')];
  await page.getByRole('button', { name: names.run, exact: true }).click();
  await page.waitForSelector('body[data-run="done"], body[data-run="failed"]');
  const consoleText = await page.locator('#console').textContent();
  const state = await page.locator('body').getAttribute('data-run');
  const link = page.getByRole('link', { name: names.download, exact: true });
  if (!(await link.isVisible())) return { consoleText, state, download: null };
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  const bytes = await readFile(await download.path());
  return { consoleText, state, download: { name: download.suggestedFilename(), bytes } };
}

export async function shownCommand(page) {
  return page.locator('#command').textContent();
}

// The shown command line typed into a POSIX shell in a folder that holds the
// song under its name, with the native swaygen first on PATH, the console
// in UTF-8 and the language as the command line sets it (else Japanese).
// Returns the console text (standard output and error), the exit
// status, the named output file's bytes, if it was written, and the time
// from the shell's start to its end in ms.
export async function runNatively(command, song, songName, outputName) {
  const folder = await mkdtemp(path.join(tmpdir(), 'swaygen-native-'));
  try {
    await writeFile(path.join(folder, songName), await readFile(song));
    const env = nativeEnvironment('ja', { PATH: `${path.dirname(nativeSwaygen)}:${process.env.PATH}`, SWAYGEN_CHARSET: 'UTF-8' });
    const start = performance.now();
    const { stdout, stderr, status } = await new Promise((resolve) => {
      execFile('/bin/sh', ['-c', command], { cwd: folder, env, encoding: 'buffer', maxBuffer: 64 << 20 }, (error, out, err) => {
        resolve({ stdout: out, stderr: err, status: error ? error.code : 0 });
      });
    });
    const time = performance.now() - start;
    let output = null;
    try {
      output = await readFile(path.join(folder, outputName));
    } catch {
      // not written
    }
    return { consoleText: Buffer.concat([stdout, stderr]).toString('utf8'), status, output, time };
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

// The native swaygen-diff --tsv --svg on two songs, given as [name, bytes]
// (a name may lead through a folder), with its texts in UTF-8, in the
// language of the page the tests open (English) unless told ('ja'). The
// songs are in a folder of their own and the picture beside it, as the
// page's worker has them, so that no song's name is the picture's.
export async function diffNatively(original, changed, language = 'en') {
  const folder = await mkdtemp(path.join(tmpdir(), 'swaygen-diff-'));
  const songs = path.join(folder, 'songs');
  const picture = path.join(folder, 'changes.svg');
  try {
    for (const [name, bytes] of [original, changed]) {
      await mkdir(path.dirname(path.join(songs, name)), { recursive: true });
      await writeFile(path.join(songs, name), bytes);
    }
    const env = nativeEnvironment(language, { SWAYGEN_CHARSET: 'UTF-8' });
    const args = ['--tsv', '--svg', picture, '--', original[0], changed[0]];
    const { stdout, stderr, status } = await new Promise((resolve) => {
      execFile(nativeDiff, args, { cwd: songs, env, maxBuffer: 64 << 20 }, (error, out, err) => {
        resolve({ stdout: out, stderr: err, status: error ? error.code : 0 });
      });
    });
    const svg = status < 2 ? await readFile(picture, 'utf8') : null;
    return { status, tsv: stdout, message: stderr, svg };
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

// The native swaygen-midi on a song's bytes, with the options given: the
// MIDI file's bytes, or null when it wrote none.
export async function midiNatively(bytes, options = []) {
  const folder = await mkdtemp(path.join(tmpdir(), 'swaygen-midi-'));
  try {
    await writeFile(path.join(folder, 'song.rcp'), bytes);
    const status = await new Promise((resolve) => {
      execFile(nativeMidi, [...options, 'song.rcp', 'song.mid'], { cwd: folder, env: nativeEnvironment('ja') },
        (error) => resolve(error ? error.code : 0));
    });
    return status === 0 ? await readFile(path.join(folder, 'song.mid')) : null;
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

// The table of changes a section of the page shows, as TSV again: the
// columns and the "all" row by their names, every other cell as shown.
export function shownTsv(section) {
  return section.evaluate((node) => {
    const table = node.querySelector('table');
    const head = [...table.tHead.rows[0].cells].map((cell) => cell.dataset.column);
    const rows = [...table.tBodies[0].rows].map((row) => [
      row.cells[0].dataset.track, ...[...row.cells].slice(1).map((cell) => cell.textContent)]);
    return [head, ...rows].map((cells) => `${cells.join('\t')}\n`).join('');
  });
}

// How many elements of each name the picture a section shows holds, and the
// same counted in an SVG text.
export function shownPictureElements(section) {
  return section.evaluate((node) => {
    const svg = node.querySelector('.picture').shadowRoot.querySelector('svg');
    const counts = {};
    for (const element of [svg, ...svg.querySelectorAll('*')]) counts[element.localName] = (counts[element.localName] ?? 0) + 1;
    return counts;
  });
}

// The texts of the picture a section shows, in order, and the same of an SVG
// text, read by the page's browser.
export function shownPictureTexts(section) {
  return section.evaluate((node) => [...node.querySelector('.picture').shadowRoot.querySelectorAll('text')]
    .map((text) => text.textContent));
}

export function pictureTexts(page, svg) {
  return page.evaluate((source) => [...new DOMParser().parseFromString(source, 'image/svg+xml').querySelectorAll('text')]
    .map((text) => text.textContent), svg);
}

export function pictureElements(svg) {
  const counts = {};
  for (const [, name] of svg.matchAll(/<([A-Za-z][\w:-]*)/g)) counts[name] = (counts[name] ?? 0) + 1;
  return counts;
}

// A song made from a bundled example, changed by edit(bytes), in a
// temporary file.
export async function madeSong(example, name, edit) {
  const bytes = Buffer.from(await readFile(path.join(examples, example)));
  const folder = await mkdtemp(path.join(tmpdir(), 'swaygen-song-'));
  const file = path.join(folder, name);
  await writeFile(file, edit(bytes));
  return file;
}

export async function outputFile(name) {
  await mkdir(outputFolder, { recursive: true });
  return path.join(outputFolder, name);
}
