// Shared by the page tests: serves src/web/ on 127.0.0.1 the way the shells do (same MIME
// types, same content security policy), starts Debian's Chromium headless through
// playwright-core, and gives each test a fresh page with a stub bridge that records the
// page's calls and answers them from a table.
import { createServer } from 'node:http';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname, extname, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const root = join(here, '..', '..');
export const webDir = join(root, 'src', 'web');

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

// The shells send this policy with every embedded file; the page must run under it.
async function shellPolicy() {
  const header = await readFile(join(root, 'src', 'shell', 'web_assets.hpp'), 'utf8').catch(() => null);
  if (header) {
    const body = header.match(/kContentSecurityPolicy\s*=\s*((?:\s*"[^"]*")+)/);
    if (body) return [...body[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
  }
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
    "connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
}

export async function serveWeb(dir = webDir) {
  const policy = await shellPolicy();
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (path === '/favicon.ico') {
      res.writeHead(204).end(); // Chromium asks for one; the shells' windows don't
      return;
    }
    const file = normalize(join(dir, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dir + sep)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': MIME[extname(file)] || 'application/octet-stream',
        'Content-Security-Policy': policy,
        'Cache-Control': 'no-store',
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

export async function launchBrowser() {
  const profile = await mkdtemp(join(tmpdir(), 'quorvane-chromium-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QUORVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 420, height: 640 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-default-apps', '--disable-extensions'],
  });
  return {
    context: browser,
    close: async () => {
      await browser.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Runs in the page before its scripts. An answer is {value}, {error} (a rejection with that
// value) or {defer: true} (held until the test settles it); a list of answers is used one per
// call, the last one repeating.
function installStub(table) {
  const answers = table;
  const calls = [];
  const held = [];
  const handlers = new Map();
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  const next = (cmd) => {
    const a = answers[cmd];
    if (Array.isArray(a)) return a.length > 1 ? a.shift() : a[0];
    return a;
  };
  window.__stub = {
    calls,
    violations,
    answer(cmd, a) {
      answers[cmd] = a;
    },
    emit(event, payload) {
      for (const h of handlers.get(event) || []) h({ event, payload });
    },
    heldCount(cmd) {
      return held.filter((h) => h.cmd === cmd).length;
    },
    settle(cmd, index, outcome) {
      const h = held.filter((x) => x.cmd === cmd)[index];
      if ('error' in outcome) h.reject(outcome.error);
      else h.resolve(outcome.value);
    },
  };
  window.__QUORVANE__ = Object.freeze({
    invoke(cmd, args) {
      calls.push({ cmd, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      const a = next(cmd);
      if (a === undefined) return Promise.reject(`no answer for ${cmd}`);
      if (a.defer) return new Promise((resolve, reject) => held.push({ cmd, resolve, reject }));
      if ('error' in a) return Promise.reject(a.error);
      return Promise.resolve(a.value);
    },
    listen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(handler);
      return Promise.resolve(() => {});
    },
  });
}

export const DEFAULT_ANSWERS = {
  get_status: { value: { running: false, address: '10.79.0.1:8765', connections: 0 } },
  get_known_devices: { value: [] },
  list_blocked_devices: { value: [] },
  list_manual_apps: { value: [] },
  get_settings: { value: { autostart: true, autoListen: false } },
  start_agent: { value: { running: true, address: '10.79.0.1:8765' } },
  stop_agent: { value: { running: false, address: '10.79.0.1:8765' } },
  set_autostart: { value: null },
  set_auto_listen: { value: null },
  block_device: { value: null },
  forget_device: { value: null },
  unblock_device: { value: null },
  resolve_pairing: { value: null },
  deny_and_block: { value: null },
  issue_pairing_qr: { value: { qrPngBase64: 'iVBORw0KGgo=', address: '10.79.0.1:8765', ttlSecs: 60 } },
  cancel_pairing_qr: { value: null },
  pick_manual_app: { value: null },
  resolve_manual_app: { value: { appId: '/opt/tool/tool', name: 'Tool', iconPath: null } },
  add_manual_app: { value: null },
  remove_manual_app: { value: null },
};

// A page of the agent with the stub bridge. `answers` overrides entries of DEFAULT_ANSWERS;
// `clock` installs Playwright's fake clock before the page loads.
export async function openPage(browser, url, { answers = {}, clock = false, viewport } = {}) {
  const page = await browser.context.newPage();
  page.setDefaultTimeout(15000); // generous: CI machines can be loaded
  if (viewport) await page.setViewportSize(viewport);
  const log = { console: [], errors: [] };
  page.on('console', (m) => log.console.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => log.errors.push(String(e)));
  if (clock) {
    // Paused from the start, so only the test's runFor moves the page's timers.
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await page.clock.pauseAt(new Date('2026-01-01T00:00:01Z'));
  }
  await page.addInitScript(installStub, { ...DEFAULT_ANSWERS, ...answers });
  await page.goto(url);
  await page.waitForFunction(() => window.__stub && document.readyState === 'complete');
  return { page, log };
}

export const calls = (page) => page.evaluate(() => window.__stub.calls);
export const emit = (page, event, payload = null) =>
  page.evaluate(([e, p]) => window.__stub.emit(e, p), [event, payload]);
export const settle = (page, cmd, index, outcome) =>
  page.evaluate(([c, i, o]) => window.__stub.settle(c, i, o), [cmd, index, outcome]);
export const setAnswer = (page, cmd, answer) =>
  page.evaluate(([c, a]) => window.__stub.answer(c, a), [cmd, answer]);

// Lets the page's pending promise chains run out (the stub's answers are already settled).
// A message task, not a timer: under the fake clock a timer would never fire.
export const idle = (page) => page.evaluate(() => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(null);
}));

export const isShown = (page, selector) =>
  page.$eval(selector, (el) => el.getClientRects().length > 0 && getComputedStyle(el).display !== 'none');
