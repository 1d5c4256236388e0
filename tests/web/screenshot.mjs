// A screenshot of the page after a run of the example song, with its
// transport and view ready to play the two songs: the tests keep
// one in the build folder, and the README's picture is refreshed with
//   node tests/web/screenshot.mjs doc/swaygen-page.png
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chooseSong, examples, fileUrl, launchBrowser, openPage, runOnPage } from './support.mjs';

export async function takeScreenshot(browser, file) {
  const { page, context } = await openPage(browser, `${fileUrl}#args=%2FV10%20%2FS5%20ALL&seed=1234`,
    { viewport: { width: 1200, height: 900 } });
  await chooseSong(page, path.join(examples, 'demo.rcp'));
  await runOnPage(page);
  // The transport and the view in played time, its playhead within the song.
  await page.waitForSelector('body[data-listen-songs="two"]');
  await page.locator('#listen-position').fill('2.5');
  // Scrolled to the transport, so that its bar is in its place in the section.
  await page.locator('#listen-view').scrollIntoViewIfNeeded();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.screenshot({ path: file, fullPage: true });
  await context.close();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const file = process.argv[2];
  if (!file) {
    console.error('usage: node tests/web/screenshot.mjs OUTPUT.png');
    process.exit(2);
  }
  const browser = await launchBrowser();
  try {
    await takeScreenshot(browser, path.resolve(file));
  } finally {
    await browser.close();
  }
}
