// The page against the real agent: a small relay turns the page's invoke/listen into the
// console host's JSON lines (commands on stdin, answers and window events on stdout), and a
// phone, a real WebSocket client in a second browser page, pairs through the page's Allow.
// Run inside a private network namespace (the agent advertises itself as soon as it listens):
//   tests/tools/netns-run.sh node tests/web/console_host_e2e.mjs path/to/quorvane-agent-console
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';
import { mkdtemp, rm, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { serveWeb, launchBrowser } from './harness.mjs';

const agentCommand = process.argv.slice(2);
if (agentCommand.length === 0) {
  console.error('usage: console_host_e2e.mjs AGENT_COMMAND...');
  process.exit(2);
}

// ---- the console host ----

function startAgent(dataHome) {
  const child = spawn(agentCommand[0], agentCommand.slice(1), {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const waiting = new Map();
  let nextId = 1;
  let onEvent = () => {};
  createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (typeof message.event === 'string') {
      onEvent(message.event, message.payload ?? null);
    } else if (waiting.has(message.id)) {
      waiting.get(message.id)(message);
      waiting.delete(message.id);
    }
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    invoke(cmd, args) {
      const id = nextId++;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      });
    },
    onEvent(handler) {
      onEvent = handler;
    },
    async stop() {
      child.stdin.end(); // the end of input ends the host
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

// Runs in the page before its scripts: the bridge of the windows, over the relay.
function relayBridge() {
  const handlers = new Map();
  Object.defineProperty(window, '__relayEmit', {
    value: (event, payload) => {
      for (const h of handlers.get(event) || []) h({ event, payload });
    },
  });
  window.__QUORVANE__ = Object.freeze({
    invoke: (cmd, args) => window.__relayInvoke(String(cmd), args === undefined ? {} : args)
      .then((answer) => (answer.ok ? answer.value : Promise.reject(String(answer.error)))),
    listen: (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(handler);
      return Promise.resolve(() => {});
    },
  });
}

// ---- the phone ----

// The phone's page comes from loopback too: Chromium refuses a connection to a loopback
// address from a page that is not itself local (about:blank is not).
async function openPhone(context, port) {
  const blank = createServer((req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html>'));
  await new Promise((resolve) => blank.listen(0, '127.0.0.1', resolve));
  const phone = await context.newPage();
  phone.on('console', (m) => console.error('phone:', m.text()));
  await phone.goto(`http://127.0.0.1:${blank.address().port}/`);
  blank.close();
  await phone.evaluate((url) => new Promise((resolve, reject) => {
    window.__frames = [];
    const ws = new WebSocket(url);
    window.__ws = ws;
    ws.onmessage = (e) => window.__frames.push(JSON.parse(e.data));
    ws.onopen = resolve;
    ws.onerror = () => reject(new Error('WebSocket failed'));
  }), `ws://127.0.0.1:${port}`);
  return {
    send: (frame) => phone.evaluate((text) => window.__ws.send(text), JSON.stringify(frame)),
    waitFor: (message) => phone.waitForFunction(
      (m) => window.__frames.find((f) => f.message === m), message, { timeout: 20000 }).then((h) => h.jsonValue()),
    close: () => phone.close(),
  };
}

// ---- the test ----

const dataHome = await mkdtemp(join(tmpdir(), 'quorvane-web-e2e-'));
const agent = startAgent(dataHome);
const server = await serveWeb();
const browser = await launchBrowser();
let failed = false;
try {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(20000);
  const consoleErrors = [];
  const pageErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.exposeFunction('__relayInvoke', (cmd, args) => agent.invoke(cmd, args));
  await page.addInitScript(relayBridge);
  let pageReady = false;
  agent.onEvent((event, payload) => {
    if (pageReady) page.evaluate(([e, p]) => window.__relayEmit(e, p), [event, payload]).catch(() => {});
  });
  await page.goto(server.url);
  pageReady = true;

  // Listen on launch is on by default: the snapshot finds the agent listening.
  await page.waitForFunction(() => document.getElementById('status-text').textContent === 'Status: Listening');
  const hint = await page.textContent('#status-hint');
  const port = Number(hint.match(/:(\d+)$/)[1]);
  assert.match(hint, /^listening on \d+\.\d+\.\d+\.\d+:\d+$/);

  // The real QR image loads under the page's policy, then Close withdraws it.
  await page.click('#btn-show-qr');
  await page.waitForFunction(() => {
    const img = document.getElementById('qr-image');
    return img.complete && img.naturalWidth > 0;
  });
  assert.equal(await page.textContent('#qr-address'), hint.replace('listening on ', ''));
  await page.click('#qr-close');

  // A phone without a trust key waits for the user; the page shows its request.
  const name = 'E2E <b>Phone</b>';
  const phone = await openPhone(browser.context, port);
  await phone.send({ id: 'hs-1', message: 'handshake', payload: { deviceId: 'e2e-phone', deviceName: name },
    protocolVersion: 1, type: 'command' });
  await page.waitForSelector('#pair-overlay:not([hidden])');
  assert.equal(await page.textContent('#pair-name'), name);
  await page.screenshot({ path: join(process.env.SCREENSHOT_DIR || tmpdir(), 'e2e-pairing.png') });

  await page.click('#pair-allow');
  const approved = await phone.waitFor('pairing_approved');
  assert.match(approved.payload.trustKey, /^[0-9a-f]{64}$/);
  await page.waitForSelector('#pair-overlay[hidden]', { state: 'attached' });

  // The paired phone appears in the list, connected, its name as text.
  await page.waitForFunction((n) => [...document.querySelectorAll('#device-list .device-row')]
    .some((r) => r.querySelector('.device-row__name').textContent === n
      && r.querySelector('.device-row__meta').textContent === 'Connected'), name);
  const known = JSON.parse(await readFile(join(dataHome, 'com.quorfen.quorvane.agent', 'known_devices.json'), 'utf8'));
  assert.equal(JSON.stringify(known).includes('e2e-phone'), true);

  // A dropped shortcut resolves on the agent, is added under the typed name and listed.
  const shortcut = join(dataHome, 'Example.url');
  await writeFile(shortcut, '[InternetShortcut]\r\nURL=https://example.test/\r\n');
  await page.evaluate((p) => window.__relayEmit('quorvane://drag-drop', { paths: [p] }), shortcut);
  await page.waitForSelector('#add-overlay:not([hidden])');
  assert.equal(await page.inputValue('#add-name'), 'Example');
  await page.fill('#add-name', 'Example site');
  await page.click('#add-confirm');
  await page.waitForFunction(() => [...document.querySelectorAll('#app-list .app-row__name')]
    .some((n) => n.textContent === 'Example site' && n.title === 'url:https://example.test/'));

  // Stop from the page: the phone's dot goes grey with the list refreshed by the events.
  await page.click('#btn-toggle');
  await page.waitForFunction(() => document.getElementById('status-text').textContent === 'Status: Not running');
  await page.waitForFunction(() => document.querySelector('#device-list .device-row__meta')?.textContent === 'Trusted');
  await phone.close();

  assert.deepEqual(pageErrors, []);
  assert.deepEqual(consoleErrors, []);
  console.log('ok: paired a phone through the page against the console host');
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await browser.close();
  await server.close();
  await agent.stop();
  await rm(dataHome, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
