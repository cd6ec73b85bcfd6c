// The agent's page in headless Chromium against a stub bridge: what it calls, in which order
// and with which arguments; how it reacts to answers, rejections and events; what the user
// sees. Run: node tests/web/page_test.mjs (SCREENSHOT_DIR=... keeps the screenshots).
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  serveWeb, launchBrowser, openPage, calls, emit, settle, setAnswer, idle, isShown,
} from './harness.mjs';

const shotDir = process.env.SCREENSHOT_DIR || join(process.cwd(), 'screenshots');
mkdirSync(shotDir, { recursive: true });
function shot(name) {
  return join(shotDir, `${name}.png`);
}

let server;
let browser;
let current;

before(async () => {
  server = await serveWeb();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Every test's page must run without script errors and without breaking the shells' policy.
afterEach(async () => {
  if (!current) return;
  const { page, log } = current;
  current = null;
  const violations = await page.evaluate(() => window.__stub.violations).catch(() => []);
  await page.close();
  assert.deepEqual(log.errors, [], 'uncaught errors in the page');
  assert.deepEqual(violations, [], 'content security policy violations');
});

async function open(options) {
  current = await openPage(browser, server.url, options);
  await idle(current.page);
  return current;
}

const names = async (page) => (await calls(page)).map((c) => c.cmd);
const callsOf = async (page, cmd) => (await calls(page)).filter((c) => c.cmd === cmd);
const text = (page, selector) => page.$eval(selector, (el) => el.textContent);
const running = { value: { running: true, address: '10.79.0.1:8765', connections: 1 } };
const errorsLogged = (log) => log.console.filter((m) => m.type === 'error').map((m) => m.text);

// ---- start-up ----

test('start-up reads the state in order, each read failing on its own, after the ready line', async () => {
  const { page, log } = await open({
    answers: { get_status: { defer: true }, get_known_devices: { error: 'boom' } },
  });
  assert.deepEqual(await names(page), ['get_status']);
  assert.ok(log.console.some((m) => m.type === 'info' && m.text === '[Quorvane Agent] UI ready.'));
  await settle(page, 'get_status', 0, running);
  await idle(page);
  assert.deepEqual(await names(page),
    ['get_status', 'get_known_devices', 'list_manual_apps', 'list_blocked_devices', 'get_settings']);
  assert.deepEqual(errorsLogged(log), ['get_known_devices failed: boom']);
  assert.equal(await text(page, '#status-text'), 'Status: Listening');
  // get_settings: autostart true, autoListen false (defaults of the stub)
  assert.equal(await page.isChecked('#set-autostart'), true);
  assert.equal(await page.isChecked('#set-auto-listen'), false);
});

test('before any answer: not running, Devices tab, everything else hidden', async () => {
  const { page } = await open({ answers: { get_status: { defer: true } } });
  assert.equal(await text(page, '#status-text'), 'Status: Not running');
  assert.equal(await text(page, '#status-hint'), 'listening on —:—');
  assert.equal(await text(page, '#btn-toggle'), 'Start agent');
  assert.equal(await page.isDisabled('#btn-show-qr'), true);
  assert.equal(await isShown(page, '#panel-devices'), true);
  assert.equal(await isShown(page, '#devices-empty'), true);
  // Each of these lays itself out as a flex box or block, yet must not be displayed.
  for (const selector of ['#device-list', '#panel-apps', '#panel-blocked', '#panel-settings', '#apps-error',
    '#settings-error', '#pair-overlay', '#add-overlay', '#qr-overlay', '#confirm-overlay', '#qr-error']) {
    assert.equal(await isShown(page, selector), false, `${selector} is visible`);
  }
});

// ---- status and toggle ----

test('status follows get_status and agent-status', async () => {
  const { page } = await open({ answers: { get_status: running } });
  const view = () => page.evaluate(() => ({
    live: document.getElementById('status-dot').classList.contains('status__dot--live'),
    text: document.getElementById('status-text').textContent,
    hint: document.getElementById('status-hint').textContent,
    toggle: document.getElementById('btn-toggle').textContent,
    danger: document.getElementById('btn-toggle').classList.contains('btn--danger'),
    qrDisabled: document.getElementById('btn-show-qr').disabled,
  }));
  const listening = { live: true, text: 'Status: Listening', hint: 'listening on 10.79.0.1:8765',
    toggle: 'Stop agent', danger: true, qrDisabled: false };
  const stopped = { live: false, text: 'Status: Not running', hint: 'listening on —:—',
    toggle: 'Start agent', danger: false, qrDisabled: true };
  assert.deepEqual(await view(), listening);
  for (const [payload, expected] of [
    [{ running: false, address: '10.79.0.1:8765' }, stopped],
    [{ running: true, address: '10.79.0.1:8766' }, { ...listening, hint: 'listening on 10.79.0.1:8766' }],
  ]) {
    await emit(page, 'agent-status', payload);
    assert.deepEqual(await view(), expected);
  }
  // Each status event also refreshes the device list (connected flags change with it).
  assert.equal((await callsOf(page, 'get_known_devices')).length, 3);
});

test('toggle sends one call at a time and shows a refusal in the hint', async () => {
  const { page } = await open({ answers: { start_agent: { defer: true } } });
  await page.click('#btn-toggle');
  assert.equal(await page.isDisabled('#btn-toggle'), true);
  await page.$eval('#btn-toggle', (b) => b.click()); // a disabled button ignores it
  await page.evaluate(() => document.getElementById('btn-toggle').dispatchEvent(new MouseEvent('click')));
  assert.equal((await callsOf(page, 'start_agent')).length, 1);
  await settle(page, 'start_agent', 0, { error: 'Agent is already running.' });
  await idle(page);
  assert.equal(await page.isDisabled('#btn-toggle'), false);
  assert.equal(await text(page, '#status-hint'), 'Agent is already running.');
  // running changes only through events: the toggle still offers Start.
  assert.equal(await text(page, '#btn-toggle'), 'Start agent');
  await emit(page, 'agent-status', { running: true, address: '10.79.0.1:8765' });
  assert.equal(await text(page, '#status-hint'), 'listening on 10.79.0.1:8765');
  await page.click('#btn-toggle');
  await idle(page);
  assert.deepEqual((await names(page)).filter((n) => n.endsWith('_agent')), ['start_agent', 'stop_agent']);
});

// ---- lists ----

const hostile = '<img src=x onerror="window.__pwned=1">';

test('lists render rows from answers, empty states otherwise, names as text', async () => {
  const { page } = await open({
    answers: {
      get_known_devices: { value: [
        { deviceId: 'd1', deviceName: 'Pixel 8', connected: true },
        { deviceId: 'd2', deviceName: hostile, connected: false },
      ] },
      list_blocked_devices: { value: [{ deviceId: 'b1', deviceName: hostile }] },
      list_manual_apps: { value: [{ appId: 'url:https://example.test/?a=<b>', name: hostile }] },
    },
  });
  const rows = await page.$$eval('#device-list .device-row', (list) => list.map((r) => ({
    dot: r.querySelector('.device-row__dot').className,
    name: r.querySelector('.device-row__name').textContent,
    meta: r.querySelector('.device-row__meta').textContent,
    buttons: [...r.querySelectorAll('button')].map((b) => `${b.className}:${b.textContent}`),
  })));
  assert.deepEqual(rows, [
    { dot: 'device-row__dot device-row__dot--connected', name: 'Pixel 8', meta: 'Connected',
      buttons: ['device-row__block:Block', 'device-row__forget:Forget'] },
    { dot: 'device-row__dot', name: hostile, meta: 'Trusted',
      buttons: ['device-row__block:Block', 'device-row__forget:Forget'] },
  ]);
  assert.equal(await isShown(page, '#devices-empty'), false);
  assert.equal(await page.$eval('#blocked-list .device-row__name--blocked', (n) => n.textContent), hostile);
  assert.equal(await page.$eval('#app-list .app-row__name', (n) => n.title), 'url:https://example.test/?a=<b>');
  assert.equal(await page.$$eval('.app img, .app script', (l) => l.filter((e) => !e.matches('.wordmark__logo')).length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // A later, empty answer brings the empty state back.
  await setAnswer(page, 'get_known_devices', { value: [] });
  await emit(page, 'devices-changed');
  await idle(page);
  assert.equal(await isShown(page, '#devices-empty'), true);
  assert.equal(await isShown(page, '#device-list'), false);
  assert.equal(await page.$$eval('#device-list > *', (l) => l.length), 0);
});

test('list events refresh the list they name', async () => {
  const { page } = await open();
  const before = (await calls(page)).length;
  for (const [event, cmd] of [['devices-changed', 'get_known_devices'], ['agent-connections', 'get_known_devices'],
    ['blocked-changed', 'list_blocked_devices'], ['manual-apps-changed', 'list_manual_apps']]) {
    await emit(page, event, event === 'agent-connections' ? { count: 2 } : null);
    await idle(page);
    assert.equal((await calls(page)).at(-1).cmd, cmd, event);
  }
  assert.equal((await calls(page)).length, before + 4);
});

const device = { deviceId: 'd1', deviceName: 'Pixel 8', connected: true };

test('row actions: confirm texts, answers, console labels', async () => {
  const cases = [
    { row: '#device-list', button: '.device-row__block', confirm: true,
      texts: ['Block device', 'Block Pixel 8?',
        'This device will be rejected without asking again, until you unblock it.', 'Block'],
      cmd: 'block_device', args: { deviceId: 'd1', deviceName: 'Pixel 8' }, label: 'block' },
    { row: '#device-list', button: '.device-row__forget', confirm: true,
      texts: ['Forget device', 'Forget Pixel 8?', 'It will need to be approved again to reconnect.', 'Forget'],
      cmd: 'forget_device', args: { deviceId: 'd1' }, label: 'forget' },
    { row: '#blocked-list', tab: '#tab-blocked', button: '.device-row__unblock', cmd: 'unblock_device',
      args: { deviceId: 'b1' }, label: 'unblock' },
    { row: '#app-list', tab: '#tab-apps', button: '.app-row__remove', cmd: 'remove_manual_app',
      args: { appId: '/opt/a/a' }, label: 'remove_manual_app' },
  ];
  for (const c of cases) {
    const { page, log } = await open({
      answers: {
        get_known_devices: { value: [device] },
        list_blocked_devices: { value: [{ deviceId: 'b1', deviceName: 'Old phone' }] },
        list_manual_apps: { value: [{ appId: '/opt/a/a', name: 'A' }] },
        [c.cmd]: { error: 'nope' },
      },
    });
    if (c.tab) await page.click(c.tab);
    await page.click(`${c.row} ${c.button}`);
    if (c.confirm) {
      assert.deepEqual(await page.evaluate(() => ['confirm-eyebrow', 'confirm-title', 'confirm-body', 'confirm-ok']
        .map((id) => document.getElementById(id).textContent)), c.texts);
      assert.equal((await callsOf(page, c.cmd)).length, 0, 'called before the confirm');
      await page.click('#confirm-ok');
      assert.equal(await isShown(page, '#confirm-overlay'), false);
    }
    await idle(page);
    assert.deepEqual((await callsOf(page, c.cmd)).map((x) => x.args), [c.args], c.cmd);
    assert.deepEqual(errorsLogged(log), [`${c.label} failed: nope`]);
    await page.close();
    current = null;
  }
});

test('a confirm answered Cancel or Escape calls nothing', async () => {
  const { page } = await open({ answers: { get_known_devices: { value: [device] } } });
  for (const dismiss of [() => page.click('#confirm-cancel'), () => page.keyboard.press('Escape')]) {
    await page.click('#device-list .device-row__forget');
    assert.equal(await isShown(page, '#confirm-overlay'), true);
    await dismiss();
    await idle(page);
    assert.equal(await isShown(page, '#confirm-overlay'), false);
  }
  assert.deepEqual((await names(page)).filter((n) => n.endsWith('_device')), []);
});

// ---- pairing requests ----

const request = (id, name = 'Pixel 8', deviceId = `dev-${id}`) => ({ deviceId, deviceName: name, requestId: id });

test('Allow and Deny answer the shown request and close the prompt', async () => {
  for (const [button, approved] of [['#pair-allow', true], ['#pair-deny', false]]) {
    const { page } = await open();
    await emit(page, 'pairing-request', request('r1'));
    assert.equal(await isShown(page, '#pair-overlay'), true);
    assert.equal(await text(page, '#pair-name'), 'Pixel 8');
    await page.click(button);
    await idle(page);
    assert.equal(await isShown(page, '#pair-overlay'), false);
    assert.deepEqual((await callsOf(page, 'resolve_pairing')).map((c) => c.args), [{ requestId: 'r1', approved }]);
    await page.close();
    current = null;
  }
});

test('a pairing whose key could not be saved says why in the status hint until the next status', async () => {
  const { page } = await open({ answers: { get_status: running } });
  await emit(page, 'pairing-request', request('r1'));
  await page.click('#pair-allow');
  const saveFailed =
    'Could not save "/home/u/.local/share/q/known_devices.json": No space left on device (os error 28)';
  await emit(page, 'pairing-error', saveFailed);
  assert.equal(await text(page, '#status-hint'), saveFailed);
  await emit(page, 'agent-status', { running: true, address: '10.79.0.1:8765' });
  assert.equal(await text(page, '#status-hint'), 'listening on 10.79.0.1:8765');
});

test('a second request replaces the first; only its own cancel closes it', async () => {
  const { page } = await open();
  await emit(page, 'pairing-request', request('r1', 'First'));
  await emit(page, 'pairing-request', request('r2', hostile));
  assert.equal(await text(page, '#pair-name'), hostile);
  await emit(page, 'pairing-cancelled', { requestId: 'r1' });
  assert.equal(await isShown(page, '#pair-overlay'), true);
  await emit(page, 'pairing-cancelled', { requestId: 'r2' });
  assert.equal(await isShown(page, '#pair-overlay'), false);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('Block confirms above the prompt, then denies and blocks; a nameless device is "A device"', async () => {
  const { page } = await open();
  await emit(page, 'pairing-request', request('r1', ''));
  assert.equal(await text(page, '#pair-name'), 'A device');
  await page.click('#pair-block');
  assert.equal(await text(page, '#confirm-title'), 'Block A device?');
  // The confirm lies on top: the point at the centre of the window belongs to its card.
  assert.equal(await page.evaluate(() => document.elementFromPoint(210, 320)?.closest('.overlay')?.id), 'confirm-overlay');
  await page.screenshot({ path: shot('confirm-over-pairing'), animations: 'disabled' });
  await page.click('#confirm-ok');
  await idle(page);
  assert.deepEqual((await callsOf(page, 'deny_and_block')).map((c) => c.args),
    [{ requestId: 'r1', deviceId: 'dev-r1', deviceName: 'A device' }]);
  assert.equal(await isShown(page, '#pair-overlay'), false);
  assert.deepEqual(await callsOf(page, 'resolve_pairing'), []);
});

test('while an overlay is shown, the controls under it cannot be reached', async () => {
  const { page } = await open({ answers: { get_status: running } });
  await emit(page, 'pairing-request', request('r1'));
  await page.click('#pair-block'); // the confirm above the prompt
  const reached = new Set();
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName));
  }
  reached.delete('BODY'); // focus leaving the document between rounds
  assert.deepEqual([...reached].sort(), ['confirm-cancel', 'confirm-ok']);
  await page.click('#confirm-cancel');
  assert.equal(await isShown(page, '#pair-overlay'), true);
  await page.keyboard.press('Tab');
  assert.match(await page.evaluate(() => document.activeElement?.id), /^pair-/);
  await page.click('#btn-toggle', { timeout: 500, trial: true }).then(
    () => assert.fail('the toggle under the prompt could be clicked'), () => {});
});

// Block is pressed for one request; before the user confirms, the prompt changes under the
// open confirm. The answer still goes to the request the user chose to block.
test('Block acts on the request it was pressed for', async () => {
  const cases = [
    { name: 'replaced by a newer request', between: [['pairing-request', request('r2', 'Second')]],
      promptAfter: true, shownName: 'Second' },
    { name: 'cancelled by the phone', between: [['pairing-cancelled', { requestId: 'r1' }]], promptAfter: false },
  ];
  for (const c of cases) {
    const { page } = await open();
    await emit(page, 'pairing-request', request('r1', 'First'));
    await page.click('#pair-block');
    assert.equal(await text(page, '#confirm-title'), 'Block First?');
    for (const [event, payload] of c.between) await emit(page, event, payload);
    await page.click('#confirm-ok');
    await idle(page);
    assert.deepEqual((await callsOf(page, 'deny_and_block')).map((x) => x.args),
      [{ requestId: 'r1', deviceId: 'dev-r1', deviceName: 'First' }], c.name);
    assert.equal(await isShown(page, '#pair-overlay'), c.promptAfter, c.name);
    if (c.shownName) {
      assert.equal(await text(page, '#pair-name'), c.shownName);
      await page.click('#pair-allow'); // the newer request is still answerable
      await idle(page);
      assert.deepEqual((await callsOf(page, 'resolve_pairing')).map((x) => x.args), [{ requestId: 'r2', approved: true }]);
    }
    await page.close();
    current = null;
  }
});

// ---- pairing QR ----

const qr = (token, ttlSecs = 60) => ({ value: { qrPngBase64: token, address: `10.79.0.1:8765`, ttlSecs } });

async function openQr(answers) {
  const opened = await open({ clock: true, answers: { get_status: running, ...answers } });
  await opened.page.click('#btn-show-qr');
  await idle(opened.page);
  return opened;
}
const issued = async (page) => (await callsOf(page, 'issue_pairing_qr')).length;
const qrSrc = (page) => page.$eval('#qr-image', (i) => i.getAttribute('src'));

test('the QR refreshes after max(5, ttlSecs - 3) seconds and not before', async () => {
  for (const [ttl, waitMs] of [[60, 57000], [7, 5000], [2, 5000]]) {
    const { page } = await openQr({ issue_pairing_qr: qr('AAAA', ttl) });
    assert.equal(await issued(page), 1);
    assert.equal(await qrSrc(page), 'data:image/png;base64,AAAA');
    assert.equal(await text(page, '#qr-address'), '10.79.0.1:8765');
    assert.equal(await page.$eval('#qr-image', (i) => i.classList.contains('qr__img--pulse')), true);
    await page.clock.runFor(waitMs - 100);
    assert.equal(await issued(page), 1, `ttl ${ttl}: refreshed early`);
    await page.clock.runFor(100);
    await idle(page);
    assert.equal(await issued(page), 2, `ttl ${ttl}: no refresh at ${waitMs} ms`);
    await page.clock.runFor(waitMs);
    assert.equal(await issued(page), 3, `ttl ${ttl}: refreshing stopped`);
    await page.close();
    current = null;
  }
});

test('a QR error is shown and stops the refreshing', async () => {
  const { page } = await openQr({ issue_pairing_qr: [qr('AAAA', 7), { error: 'Start the agent before showing a pairing QR.' }] });
  await page.clock.runFor(5000);
  await idle(page);
  assert.equal(await isShown(page, '#qr-error'), true);
  assert.equal(await text(page, '#qr-error'), 'Start the agent before showing a pairing QR.');
  await page.clock.runFor(120000);
  assert.equal(await issued(page), 2);
});

test('Close and a stop both close the QR, cancel the token and end the refreshing', async () => {
  for (const close of [(page) => page.click('#qr-close'),
    (page) => emit(page, 'agent-status', { running: false, address: '10.79.0.1:8765' })]) {
    const { page } = await openQr({ issue_pairing_qr: qr('AAAA', 7) });
    await close(page);
    await idle(page);
    assert.equal(await isShown(page, '#qr-overlay'), false);
    assert.equal((await callsOf(page, 'cancel_pairing_qr')).length, 1);
    await page.clock.runFor(60000);
    assert.equal(await issued(page), 1);
    await page.close();
    current = null;
  }
  // Escape does not close it.
  const { page } = await openQr({});
  await page.keyboard.press('Escape');
  assert.equal(await isShown(page, '#qr-overlay'), true);
});

test('only the latest QR request is shown or schedules a refresh', async () => {
  const { page } = await openQr({ issue_pairing_qr: { defer: true } });
  await page.click('#qr-close');
  await page.click('#btn-show-qr');
  await idle(page);
  assert.equal(await issued(page), 2);
  // The answer to the first, closed request arrives after the reopen: it is dropped.
  await settle(page, 'issue_pairing_qr', 0, qr('STALE', 7));
  await idle(page);
  assert.equal(await qrSrc(page), null);
  await settle(page, 'issue_pairing_qr', 1, qr('FRESH', 60));
  await idle(page);
  assert.equal(await qrSrc(page), 'data:image/png;base64,FRESH');
  // Only the fresh answer's timer runs: nothing at 5 s (the stale ttl), one call at 57 s.
  await page.clock.runFor(56000);
  assert.equal(await issued(page), 2);
  await page.clock.runFor(1000);
  assert.equal(await issued(page), 3);
});

test('an answer that arrives after Close changes nothing', async () => {
  const { page } = await openQr({ issue_pairing_qr: { defer: true } });
  await page.click('#qr-close');
  await settle(page, 'issue_pairing_qr', 0, qr('LATE', 7));
  await idle(page);
  assert.equal(await qrSrc(page), null);
  assert.equal(await isShown(page, '#qr-overlay'), false);
  await page.clock.runFor(60000);
  assert.equal(await issued(page), 1);
});

test('before the first QR answer and while its error lasts: an empty white plate, a card of the same size', async () => {
  const { page } = await openQr({ issue_pairing_qr: { defer: true } });
  await page.clock.runFor(400); // the overlay's own transitions
  // Where the plate and the address line sit in the card (the card is centred in the
  // window), and the card's height.
  const layout = (p) => p.evaluate(() => {
    const top = document.querySelector('.overlay__card--qr').getBoundingClientRect().top;
    const box = (sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return [r.top - top, r.height, r.width];
    };
    return { plate: box('.qr'), address: box('#qr-address'), card: box('.overlay__card--qr')[1] };
  });
  const pending = await layout(page);
  assert.ok(pending.address[1] > 10, `the empty address line keeps a line: ${pending.address[1]} px`);
  // The plate as it looks with nothing inside it but the image's room: the same pixels as
  // the pending plate, so neither a broken-image glyph nor the alternative text shows.
  const plate = page.locator('.qr');
  const pendingPixels = await plate.screenshot({ animations: 'disabled' });
  await page.evaluate(() => {
    const img = document.getElementById('qr-image');
    img.replaceWith(Object.assign(document.createElement('div'), { id: 'qr-stand-in', style: 'width:220px;height:220px' }));
    window.__img = img;
  });
  assert.ok(pendingPixels.equals(await plate.screenshot({ animations: 'disabled' })), 'the pending plate shows more than white');
  await page.evaluate(() => document.getElementById('qr-stand-in').replaceWith(window.__img));

  // An error adds its own line below; the plate and the address line stay where they were.
  await settle(page, 'issue_pairing_qr', 0, { error: 'Start the agent before showing a pairing QR.' });
  await idle(page);
  assert.ok(pendingPixels.equals(await plate.screenshot({ animations: 'disabled' })), 'the plate changed with the error');
  const failed = await layout(page);
  assert.deepEqual([failed.plate, failed.address], [pending.plate, pending.address]);

  // The answer fills the plate and the address line without moving anything.
  await page.click('#qr-close');
  await setAnswer(page, 'issue_pairing_qr', { value: { qrPngBase64: QR_PNG, address: '10.79.0.1:8765', ttlSecs: 60 } });
  await page.click('#btn-show-qr');
  await idle(page);
  await page.clock.runFor(400);
  assert.equal(await text(page, '#qr-address'), '10.79.0.1:8765');
  assert.deepEqual(await layout(page), pending);
});

// ---- adding applications ----

const resolved = { appId: 'C:\\Tools\\tool.exe', name: 'Tool', iconPath: 'C:\\Tools\\tool.exe' };

test('the picker: Add application, then the picked file in the add overlay', async () => {
  const { page } = await open();
  await page.click('#tab-apps');
  await page.click('#btn-add-app');
  await idle(page);
  assert.deepEqual(await callsOf(page, 'pick_manual_app'), [{ cmd: 'pick_manual_app', args: {} }]);
  await emit(page, 'manual-app-picked', resolved);
  assert.equal(await isShown(page, '#add-overlay'), true);
  assert.equal(await page.inputValue('#add-name'), 'Tool');
  assert.equal(await text(page, '#add-path'), 'C:\\Tools\\tool.exe');
  // The name is focused and selected, so typing replaces it.
  await page.keyboard.type('  My tool  ');
  await page.keyboard.press('Enter');
  await idle(page);
  assert.equal(await isShown(page, '#add-overlay'), false);
  assert.deepEqual((await callsOf(page, 'add_manual_app')).map((c) => c.args),
    [{ appId: 'C:\\Tools\\tool.exe', name: 'My tool', iconPath: 'C:\\Tools\\tool.exe' }]);
});

test('the add overlay: empty name, 60 characters, Escape and Cancel', async () => {
  const { page } = await open();
  await emit(page, 'manual-app-picked', { appId: '/opt/t/t', name: 'Tool', iconPath: null });
  await page.fill('#add-name', '   ');
  await page.click('#add-confirm');
  await idle(page);
  assert.deepEqual((await callsOf(page, 'add_manual_app')).map((c) => c.args),
    [{ appId: '/opt/t/t', name: 'Tool', iconPath: null }]);

  await emit(page, 'manual-app-picked', { appId: '/opt/t/t', name: 'Tool', iconPath: null });
  await page.keyboard.type('x'.repeat(70));
  assert.equal((await page.inputValue('#add-name')).length, 60);
  await page.keyboard.press('Escape');
  assert.equal(await isShown(page, '#add-overlay'), false);
  await emit(page, 'manual-app-picked', { appId: '/opt/t/t', name: 'Tool', iconPath: null });
  await page.click('#add-cancel');
  await idle(page);
  assert.equal(await isShown(page, '#add-overlay'), false);
  assert.equal((await callsOf(page, 'add_manual_app')).length, 1);
});

test('apps errors: picking, adding, manual-app-error; cleared by manual-apps-changed', async () => {
  const { page } = await open({
    answers: { pick_manual_app: { error: 'No dialog here.' }, add_manual_app: { error: 'Could not save.' } },
  });
  await page.click('#tab-apps');
  await page.click('#btn-add-app');
  await idle(page);
  assert.equal(await text(page, '#apps-error'), 'No dialog here.');
  await emit(page, 'manual-app-picked', resolved);
  assert.equal(await isShown(page, '#apps-error'), false, 'opening the overlay clears the error');
  await page.click('#add-confirm');
  await idle(page);
  assert.equal(await text(page, '#apps-error'), 'Could not save.');

  await page.click('#tab-devices');
  for (const [payload, shown] of [['Could not read shortcut: broken', 'Could not read shortcut: broken'],
    ['', 'Could not add that file.']]) {
    await emit(page, 'manual-app-error', payload);
    assert.equal(await isShown(page, '#panel-apps'), true);
    assert.equal(await text(page, '#apps-error'), shown);
  }
  await emit(page, 'manual-app-picked', resolved);
  await emit(page, 'manual-app-error', 'again');
  await emit(page, 'manual-apps-changed');
  await idle(page);
  assert.equal(await isShown(page, '#apps-error'), false);
  assert.equal(await isShown(page, '#add-overlay'), false);
});

test('drops: highlight, first path only, nothing for no paths, errors shown without a console line', async () => {
  const { page, log } = await open();
  const active = () => page.$eval('#dropzone', (d) => d.classList.contains('dropzone--active'));
  await emit(page, 'quorvane://drag-enter', { paths: [] });
  assert.equal(await isShown(page, '#panel-apps'), true);
  assert.equal(await active(), true);
  await emit(page, 'quorvane://drag-leave');
  assert.equal(await active(), false);
  await emit(page, 'quorvane://drag-over', { paths: [] });
  assert.equal(await active(), true);

  await page.click('#tab-settings');
  await emit(page, 'quorvane://drag-drop', { paths: [] });
  assert.equal(await active(), false);
  assert.equal(await isShown(page, '#panel-settings'), true, 'an empty drop switches nothing');
  assert.deepEqual(await callsOf(page, 'resolve_manual_app'), []);

  await emit(page, 'quorvane://drag-drop', { paths: ['/home/u/a.desktop', '/home/u/b.exe'] });
  await idle(page);
  assert.equal(await isShown(page, '#panel-apps'), true);
  assert.deepEqual((await callsOf(page, 'resolve_manual_app')).map((c) => c.args), [{ path: '/home/u/a.desktop' }]);
  assert.equal(await isShown(page, '#add-overlay'), true);
  await page.click('#add-cancel');

  await setAnswer(page, 'resolve_manual_app', { error: 'Unsupported file type: .desktop' });
  await emit(page, 'quorvane://drag-drop', { paths: ['/home/u/a.desktop'] });
  await idle(page);
  assert.equal(await text(page, '#apps-error'), 'Unsupported file type: .desktop');
  assert.deepEqual(errorsLogged(log), []);
});

// ---- settings ----

// A refused registration leaves the setting as it was; a failed save leaves the new value in
// memory (saved later): after the error the switch shows what get_settings says the agent holds.
test('a refused switch shows why, then what the agent holds; only autostart success or get_settings clears it',
  async () => {
    const saveFailed = 'Could not save "/home/u/.local/share/q/settings.json": No space left on device (os error 28)';
    const { page } = await open({
      answers: {
        get_settings: [{ value: { autostart: true, autoListen: false } },
          { value: { autostart: true, autoListen: false } }, { value: { autostart: true, autoListen: true } }],
        set_autostart: [{ error: 'Could not disable autostart: denied' }, { value: null }],
        set_auto_listen: [{ error: saveFailed }, { value: null }],
      },
    });
    await page.click('#tab-settings');
    await page.click('.setting-row:nth-child(1) .switch');
    await idle(page);
    assert.equal(await page.isChecked('#set-autostart'), true, 'the switch went back');
    assert.equal(await text(page, '#settings-error'), 'Could not disable autostart: denied');
    assert.deepEqual((await callsOf(page, 'set_autostart')).map((c) => c.args), [{ enabled: false }]);

    await page.click('.setting-row:nth-child(2) .switch');
    await idle(page);
    assert.equal(await page.isChecked('#set-auto-listen'), true, 'the agent holds the new value');
    assert.equal(await text(page, '#settings-error'), saveFailed);
    assert.equal((await callsOf(page, 'get_settings')).length, 3, 'read again after each refusal');
    await page.click('.setting-row:nth-child(2) .switch');
    await idle(page);
    assert.equal(await page.isChecked('#set-auto-listen'), false);
    assert.equal(await isShown(page, '#settings-error'), true, 'a listen success leaves the error');
    await page.click('.setting-row:nth-child(1) .switch');
    await idle(page);
    assert.equal(await isShown(page, '#settings-error'), false);
    assert.deepEqual((await callsOf(page, 'set_auto_listen')).map((c) => c.args),
      [{ enabled: true }, { enabled: false }]);
  });

test('at load, a sign-in registration that could not be made shows its error beside the switch', async () => {
  const refused = 'Could not enable autostart: the program\'s path holds "$", which no autostart entry can carry';
  const { page } = await open({
    answers: { get_settings: { value: { autostart: true, autoListen: true, autostartError: refused } } },
  });
  await page.click('#tab-settings');
  assert.equal(await page.isChecked('#set-autostart'), true, 'the setting');
  assert.equal(await text(page, '#settings-error'), refused);
  assert.equal(await isShown(page, '#settings-error'), true);
});

// ---- tabs, layout and look ----

test('tabs: exactly one active, its panel shown', async () => {
  const { page } = await open();
  for (const key of ['blocked', 'apps', 'settings', 'devices']) {
    await page.click(`#tab-${key}`);
    const state = await page.evaluate(() => ['devices', 'apps', 'blocked', 'settings'].map((k) => [
      k, document.getElementById(`tab-${k}`).classList.contains('tab--active'),
      getComputedStyle(document.getElementById(`panel-${k}`)).display !== 'none']));
    for (const [k, tabActive, panelShown] of state) {
      assert.equal(tabActive, k === key, `tab ${k} with ${key} chosen`);
      assert.equal(panelShown, k === key, `panel ${k} with ${key} chosen`);
    }
  }
});

test('overlay buttons share the width exactly, borders included', async () => {
  const { page } = await open({ answers: { get_known_devices: { value: [{ deviceId: 'd1', deviceName: 'Pixel', connected: false }] } } });
  const widths = async (overlay) => page.$$eval(`#${overlay} .overlay__actions > .btn`,
    (buttons) => buttons.map((b) => b.getBoundingClientRect().width));
  await emit(page, 'manual-app-picked', { appId: '/opt/tool/tool', name: 'Tool', iconPath: null });
  const add = await widths('add-overlay');
  assert.equal(add.length, 2);
  assert.equal(add[0], add[1], `Cancel ${add[0]} px, Add ${add[1]} px`);
  // Two equal shares and the 12 px gap fill the row.
  const row = await page.$eval('#add-overlay .overlay__actions', (r) => r.getBoundingClientRect().width);
  assert.equal(add[0] * 2 + 12, row);
  await page.click('#add-cancel');
  await page.click('#device-list .device-row__forget');
  const confirm = await widths('confirm-overlay');
  assert.equal(confirm[0], confirm[1]);
});

test('tab labels fit inside their tabs at every allowed width, in the fallback fonts', async () => {
  // The stack's first families are not installed here, so the label takes the platform's
  // fallback (on Debian, DejaVu Sans Bold: among the widest sans-serif faces).
  for (const width of [380, 400, 420, 520]) {
    const { page } = await open({ viewport: { width, height: 640 } });
    const tabs = await page.$$eval('.tab', (all) => all.map((t) => {
      const label = document.createRange();
      label.selectNodeContents(t);
      const cs = getComputedStyle(t);
      const inner = t.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      return { name: t.textContent, label: label.getBoundingClientRect().width, inner, tab: t.getBoundingClientRect().width };
    }));
    for (const t of tabs) assert.ok(t.label <= t.inner, `${width} px: "${t.name}" is ${t.label} px in ${t.inner} px`);
    assert.equal(new Set(tabs.map((t) => t.tab)).size, 1, `${width} px: tabs of equal widths`);
    await page.close();
    current = null;
  }
});

test('long names are cut on one line; the row buttons keep their width; the app list scrolls', async () => {
  const long = 'A very long device name that goes on and on past the edge of the window';
  const apps = Array.from({ length: 12 }, (_, i) => ({ appId: `/opt/app${i}`, name: `${long} ${i}` }));
  const { page } = await open({
    answers: {
      get_known_devices: { value: [{ deviceId: 'd1', deviceName: long, connected: false }] },
      list_manual_apps: { value: apps },
    },
  });
  const row = await page.$eval('#device-list .device-row', (r) => {
    const name = r.querySelector('.device-row__name');
    const block = r.querySelector('.device-row__block');
    return { cut: name.scrollWidth > name.clientWidth, oneLine: name.getClientRects().length === 1 && name.clientHeight < 24,
      blockFits: block.scrollWidth <= block.clientWidth, rowFits: r.scrollWidth <= r.clientWidth };
  });
  assert.deepEqual(row, { cut: true, oneLine: true, blockFits: true, rowFits: true });
  await page.click('#tab-apps');
  const list = await page.$eval('#app-list', (l) => ({ height: l.getBoundingClientRect().height, scrolls: l.scrollHeight > l.clientHeight }));
  assert.ok(list.height <= 176.5 && list.height > 150, `app list height ${list.height}`);
  assert.equal(list.scrolls, true);
  await page.screenshot({ path: shot('apps-many'), animations: 'disabled' });
});

test('at the minimum height the empty boxes shrink inside their cards', async () => {
  const { page } = await open({ viewport: { width: 420, height: 560 } });
  for (const key of ['devices', 'blocked', 'apps', 'settings']) {
    await page.click(`#tab-${key}`);
    const fit = await page.evaluate((k) => {
      const panel = document.getElementById(`panel-${k}`).getBoundingClientRect();
      const footer = document.querySelector('.app__footer').getBoundingClientRect();
      const inner = [...document.getElementById(`panel-${k}`).querySelectorAll('.empty, .setting-list')]
        .filter((e) => e.getClientRects().length > 0)
        .map((e) => e.getBoundingClientRect().bottom);
      return { panelAboveFooter: panel.bottom <= footer.top, contentInside: inner.every((b) => b <= panel.bottom),
        pageScroll: document.documentElement.scrollHeight <= window.innerHeight };
    }, key);
    assert.deepEqual(fit, { panelAboveFooter: true, contentInside: true, pageScroll: true }, key);
    await page.screenshot({ path: shot(`${key}-empty-560`), animations: 'disabled' });
  }
});

test('the look: tokens, fonts falling back, hidden always winning, wordmark loaded', async () => {
  const { page } = await open({ answers: { get_status: running } });
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
  const look = await page.evaluate(() => {
    const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    const logo = document.querySelector('.wordmark__logo');
    return {
      base: getComputedStyle(document.documentElement).getPropertyValue('--bg-base').trim(),
      bodyBg: css('body', 'backgroundColor'),
      dotLive: css('#status-dot', 'backgroundColor'),
      toggle: css('#btn-toggle', 'backgroundImage').startsWith('linear-gradient'),
      tabActive: css('#tab-devices', 'backgroundColor'),
      display: css('#tab-devices', 'fontFamily'),
      logo: { complete: logo.complete, height: logo.getBoundingClientRect().height, natural: logo.naturalWidth },
      overflow: css('body', 'overflow'),
    };
  });
  assert.deepEqual(look, {
    base: '#09090c', bodyBg: 'rgb(9, 9, 12)', dotLive: 'rgb(255, 45, 158)', toggle: true,
    tabActive: 'rgb(36, 36, 44)', display: '"Space Grotesk", "Segoe UI", system-ui, sans-serif',
    logo: { complete: true, height: 22, natural: 707 }, overflow: 'hidden',
  });
});

// ---- screenshots of each screen and overlay, to look at ----


test('screenshots at 420 x 640', async () => {
  const { page } = await open({
    clock: true,
    answers: {
      get_status: running,
      get_known_devices: { value: [{ deviceId: 'd1', deviceName: 'Pixel 8 Pro', connected: true },
        { deviceId: 'd2', deviceName: 'Galaxy Tab S9', connected: false }] },
      list_blocked_devices: { value: [{ deviceId: 'b1', deviceName: 'Unknown phone' }] },
      list_manual_apps: { value: [{ appId: 'C:\\Program Files\\Tool\\tool.exe', name: 'Tool' },
        { appId: 'url:https://example.test/', name: 'Example site' }] },
      issue_pairing_qr: { value: { qrPngBase64: QR_PNG, address: '10.79.0.1:8765', ttlSecs: 60 } },
    },
  });
  await page.screenshot({ path: shot('devices'), animations: 'disabled' });
  await page.click('#tab-blocked');
  await page.screenshot({ path: shot('blocked'), animations: 'disabled' });
  await page.click('#tab-apps');
  await emit(page, 'quorvane://drag-over', { paths: [] });
  await page.screenshot({ path: shot('apps-drop'), animations: 'disabled' });
  await emit(page, 'quorvane://drag-leave');
  await page.click('#tab-settings');
  await page.screenshot({ path: shot('settings'), animations: 'disabled' });
  await emit(page, 'pairing-request', request('r1', 'Pixel 8 Pro'));
  await page.screenshot({ path: shot('pairing'), animations: 'disabled' });
  await page.click('#pair-deny');
  await emit(page, 'manual-app-picked', resolved);
  await page.screenshot({ path: shot('add'), animations: 'disabled' });
  await page.click('#add-cancel');
  await page.click('#btn-show-qr');
  await page.clock.runFor(400);
  await page.screenshot({ path: shot('qr'), animations: 'disabled' });
  await page.click('#qr-close');
  await page.click('#tab-devices');
  await page.click('#device-list .device-row__forget');
  await page.screenshot({ path: shot('confirm'), animations: 'disabled' });
  await page.click('#confirm-cancel');
  await emit(page, 'agent-status', { running: false, address: '10.79.0.1:8765' });
  await setAnswer(page, 'get_known_devices', { value: [] });
  await emit(page, 'devices-changed');
  await idle(page);
  await page.screenshot({ path: shot('devices-empty'), animations: 'disabled' });
});

// A stand-in for the agent's QR image (finder patterns and noise, 25 modules at 1 px each),
// so the screenshot shows the plate and the pixelated scaling.
const QR_PNG = 'iVBORw0KGgoAAAANSUhEUgAAABkAAAAZCAAAAADhgtq/AAAAjElEQVR42mVRCQ7AIAjj/5/uovSA6RYNlKOUqj44vy75zmkb16LnmicSZTheIfI9SBebCFKbGPuIW75JDU6sYbk9o+Hpmnq8zOrXTnfIqxJdG8plUWlE4iaoQTK2+ntQErUOSVFDxQ6RRGIJMJsOkVxFqwhfJ1ogE/WS8N8cItJGrBTqoYu1iHBbLOsD7gol6fyvLP4AAAAASUVORK5CYII=';
