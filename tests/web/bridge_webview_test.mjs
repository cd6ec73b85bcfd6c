// The bridge script (src/web/bridge.js) over WebView2's transport, in headless Chromium with
// a stand-in for window.chrome.webview: calls go out as web messages and are settled by the
// answers that come back, events reach their listeners, and a file drag raises the four
// quorvane://drag-* events, a drop posting the files beside its message.
// Run: node tests/web/bridge_webview_test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serveWeb, launchBrowser, webDir } from './harness.mjs';

let blankDir;
let server;
let browser;

before(async () => {
  // An empty document served the way the shells serve, so that only the bridge runs in it.
  blankDir = await mkdtemp(join(tmpdir(), 'quorvane-bridge-'));
  await writeFile(join(blankDir, 'index.html'), '<!doctype html><html><body></body></html>');
  server = await serveWeb(blankDir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (blankDir) await rm(blankDir, { recursive: true, force: true });
});

// Runs before the bridge: what WebView2 gives a page, recording what the bridge sends.
function installWebView() {
  const listeners = [];
  const webview = {
    posted: [],
    withObjects: [],
    postMessage(message) {
      this.posted.push(JSON.parse(JSON.stringify(message)));
    },
    postMessageWithAdditionalObjects(message, objects) {
      this.withObjects.push({ message, names: Array.from(objects, (f) => f.name) });
    },
    addEventListener(type, listener) {
      if (type === 'message') listeners.push(listener);
    },
    deliver(data) {
      for (const listener of listeners) listener({ data });
    },
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
}

async function openBridgePage() {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(5000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(installWebView);
  await page.addInitScript({ path: join(webDir, 'bridge.js') });
  await page.goto(server.url);
  return { page, errors };
}

test('a call goes out as a web message and is settled by the answer with its id', async () => {
  const { page, errors } = await openBridgePage();
  const outcome = await page.evaluate(async () => {
    const wv = window.chrome.webview;
    const first = window.__QUORVANE__.invoke('get_status');
    const second = window.__QUORVANE__.invoke('set_autostart', { enabled: true });
    const [a, b] = wv.posted;
    // Answered out of order, the second as WebView2 delivers PostWebMessageAsJson: parsed.
    wv.deliver({ id: b.id, ok: false, error: 'Could not enable autostart: Access is denied. (0x80070005)' });
    wv.deliver({ id: a.id, ok: true, value: { running: false, address: '0.0.0.0:0', connections: 0 } });
    const rejected = await second.then(() => 'resolved', (e) => e);
    return { posted: wv.posted, value: await first, rejected };
  });
  assert.equal(outcome.posted.length, 2);
  assert.deepEqual(outcome.posted[0].cmd, 'get_status');
  assert.deepEqual(outcome.posted[0].args, {});
  assert.deepEqual(outcome.posted[1].args, { enabled: true });
  assert.notEqual(outcome.posted[0].id, outcome.posted[1].id);
  assert.deepEqual(outcome.value, { running: false, address: '0.0.0.0:0', connections: 0 });
  // The plain error text, never an Error object.
  assert.equal(outcome.rejected, 'Could not enable autostart: Access is denied. (0x80070005)');
  assert.deepEqual(errors, []);
  await page.close();
});

test('events reach their listeners as {event, payload}', async () => {
  const { page, errors } = await openBridgePage();
  const seen = await page.evaluate(async () => {
    const got = [];
    const stop = await window.__QUORVANE__.listen('agent-connections', (e) => got.push(e));
    window.chrome.webview.deliver({ event: 'agent-connections', payload: { count: 2 } });
    window.chrome.webview.deliver({ event: 'devices-changed', payload: null });
    stop();
    window.chrome.webview.deliver({ event: 'agent-connections', payload: { count: 3 } });
    return got;
  });
  assert.deepEqual(seen, [{ event: 'agent-connections', payload: { count: 2 } }]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a file drag raises enter, over and leave; a drop posts the files beside its message', async () => {
  const { page, errors } = await openBridgePage();
  const outcome = await page.evaluate(async () => {
    const events = [];
    for (const name of ['drag-enter', 'drag-over', 'drag-leave', 'drag-drop'])
      await window.__QUORVANE__.listen(`quorvane://${name}`, (e) => events.push([e.event, e.payload]));
    const files = () => {
      const dt = new DataTransfer();
      dt.items.add(new File(['MZ'], 'tool.exe'));
      dt.items.add(new File([''], 'Editor.lnk'));
      return dt;
    };
    const fire = (type, target = document.body) => {
      const e = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: files() });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    const child = document.body.appendChild(document.createElement('div'));
    fire('dragenter');
    fire('dragenter', child); // entering a child element is no second enter
    const overCancelled = fire('dragover', child);
    fire('dragleave', child);
    const afterChildLeave = events.length;
    fire('dragleave');
    fire('dragenter');
    const dropCancelled = fire('drop');
    // A drag of text, not files, is left alone.
    const text = new DataTransfer();
    text.setData('text/plain', 'hello');
    document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: text }));
    return { events, afterChildLeave, overCancelled, dropCancelled, withObjects: window.chrome.webview.withObjects };
  });
  assert.deepEqual(outcome.events.map((e) => e[0]), [
    'quorvane://drag-enter', 'quorvane://drag-over', 'quorvane://drag-leave', 'quorvane://drag-enter',
  ]);
  assert.equal(outcome.afterChildLeave, 2, 'leaving a child element is no leave');
  assert.ok(outcome.events.every((e) => e[1] === null));
  assert.ok(outcome.overCancelled, 'dragover must be cancelled for the drop to be allowed');
  assert.ok(outcome.dropCancelled, 'the web view must not open the dropped file itself');
  assert.deepEqual(outcome.withObjects, [{ message: { drop: true }, names: ['tool.exe', 'Editor.lnk'] }]);
  assert.deepEqual(errors, []);
  await page.close();
});
