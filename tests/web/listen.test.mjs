// Listening in the page: the bundled synthesizer, its audio worklet from a
// Blob URL, from file:// and from a server, with nothing fetched.
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { fileUrl, launchBrowser, openPage, pagePath, startServer } from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('the page file', () => {
  test('is under 2 MB with the synthesizer in it', async () => {
    const { size } = await stat(pagePath);
    assert.ok(size < 2 * 1024 * 1024, `${size} bytes`);
    assert.match(await readFile(pagePath, 'utf8'), /spessasynth-worklet-processor/);
  });

  test('its content security policy allows no request to anywhere', async () => {
    const page = await readFile(pagePath, 'utf8');
    const policy = page.match(/http-equiv="Content-Security-Policy"\s+content="([^"]*)"/)[1];
    const directives = new Map(policy.split(';').map((part) => part.trim().split(/\s+/)).map(([name, ...values]) => [name, values]));
    assert.deepEqual(directives.get('default-src'), ["'none'"]);
    assert.equal(directives.has('connect-src'), false);
    for (const [name, values] of directives) {
      for (const value of values) {
        assert.ok(["'none'", "'unsafe-inline'", "'wasm-unsafe-eval'", 'blob:', 'data:'].includes(value), `${name} ${value}`);
      }
    }
  });

  test('every npm package bundled into it is named, with its version, in the packages\' copyright notice', async () => {
    const lock = JSON.parse(await readFile(path.join(root, 'src/web/package-lock.json'), 'utf8'));
    const notice = await readFile(path.join(root, 'packaging/page-packages.txt'), 'utf8');
    const bundled = Object.entries(lock.packages).filter(([where, entry]) => where !== '' && !entry.dev);
    assert.ok(bundled.length >= 1);
    for (const [where, { version }] of bundled) {
      const name = where.replace(/^.*node_modules\//, '');
      assert.match(notice, new RegExp(`(^|[ ,])${name} ${version.replaceAll('.', '\\.')}([ ,]|$)`, 'm'), name);
    }
  });
});

describe('the synthesizer', () => {
  for (const where of ['file', 'http']) {
    test(`from ${where}: its worklet loads from a Blob URL and the page asks for nothing else`, async () => {
      const server = where === 'http' ? await startServer() : null;
      try {
        const url = server ? server.url : fileUrl;
        const { page, context, requests, errors } = await openPage(browser, url);
        const started = await page.evaluate(async () => {
          const context = new OfflineAudioContext(2, 4800, 48000);
          const synth = await window.swaygenListen.startSynth(context);
          return { channels: synth.channelCount, rate: context.sampleRate };
        });
        assert.equal(started.channels, 16);
        assert.equal(started.rate, 48000);
        assert.equal(requests[0], url);
        assert.deepEqual(requests.slice(1).filter((request) => !request.startsWith('blob:')), []);
        if (server) assert.deepEqual(server.requested, ['/swaygen.html']);
        assert.deepEqual(errors, []);
        await context.close();
      } finally {
        await server?.close();
      }
    });
  }
});

