// The agent's window: status, devices, applications, settings, pairing prompts and the
// pairing QR code. Everything native goes through window.__QUORVANE__ (invoke/listen), which
// the window injects before this module runs. Every name that comes from outside (device and
// application names, paths, error texts) is set as text, never parsed as markup.

const bridge = window.__QUORVANE__;

const $ = (id) => document.getElementById(id);

const els = {
  statusDot: $('status-dot'),
  statusText: $('status-text'),
  statusHint: $('status-hint'),
  showQr: $('btn-show-qr'),
  toggle: $('btn-toggle'),
  devicesEmpty: $('devices-empty'),
  deviceList: $('device-list'),
  blockedEmpty: $('blocked-empty'),
  blockedList: $('blocked-list'),
  appsEmpty: $('apps-empty'),
  appList: $('app-list'),
  appsError: $('apps-error'),
  addApp: $('btn-add-app'),
  dropzone: $('dropzone'),
  setAutostart: $('set-autostart'),
  setAutoListen: $('set-auto-listen'),
  settingsError: $('settings-error'),
  app: document.querySelector('.app'),
  pairOverlay: $('pair-overlay'),
  pairName: $('pair-name'),
  pairBlock: $('pair-block'),
  pairDeny: $('pair-deny'),
  pairAllow: $('pair-allow'),
  addOverlay: $('add-overlay'),
  addName: $('add-name'),
  addPath: $('add-path'),
  addCancel: $('add-cancel'),
  addConfirm: $('add-confirm'),
  qrOverlay: $('qr-overlay'),
  qrImage: $('qr-image'),
  qrAddress: $('qr-address'),
  qrError: $('qr-error'),
  qrClose: $('qr-close'),
  confirmOverlay: $('confirm-overlay'),
  confirmEyebrow: $('confirm-eyebrow'),
  confirmTitle: $('confirm-title'),
  confirmBody: $('confirm-body'),
  confirmCancel: $('confirm-cancel'),
  confirmOk: $('confirm-ok'),
};

// Walked in this order by selectTab; the visual order is the markup's.
const TABS = [
  { key: 'devices', tab: $('tab-devices'), panel: $('panel-devices') },
  { key: 'apps', tab: $('tab-apps'), panel: $('panel-apps') },
  { key: 'blocked', tab: $('tab-blocked'), panel: $('panel-blocked') },
  { key: 'settings', tab: $('tab-settings'), panel: $('panel-settings') },
];

// In stacking order: a later overlay lies above the earlier ones.
const OVERLAYS = [els.pairOverlay, els.addOverlay, els.qrOverlay, els.confirmOverlay];

const BLOCK_BODY = 'This device will be rejected without asking again, until you unblock it.';

let running = false;
let busy = false;
let pendingRequestId = null;
let pendingDeviceId = null;
let pendingDeviceName = null;
let confirmResolve = null;
let pendingApp = null;
let qrTimer = null;
// Each issue_pairing_qr call gets a number; only the answer to the latest call while the
// overlay is open is shown, so an answer from before a close and reopen is dropped.
let qrRequest = 0;

const invoke = (cmd, args = {}) => bridge.invoke(cmd, args);

function logFailure(label, error) {
  console.error(`${label} failed:`, error);
}

// ---- rendering ----

function renderStatus() {
  els.statusDot.classList.toggle('status__dot--live', running);
  els.statusText.textContent = running ? 'Status: Listening' : 'Status: Not running';
  els.toggle.textContent = running ? 'Stop agent' : 'Start agent';
  els.toggle.classList.toggle('btn--danger', running);
  els.toggle.disabled = busy;
  els.showQr.disabled = !running;
}

function renderHint(address) {
  els.statusHint.textContent = running ? `listening on ${address}` : 'listening on —:—';
}

function selectTab(key) {
  for (const entry of TABS) {
    const active = entry.key === key;
    entry.tab.classList.toggle('tab--active', active);
    entry.panel.classList.toggle('panel--active', active);
    entry.panel.hidden = !active;
  }
}

function renderList(list, empty, items, makeRow) {
  list.replaceChildren();
  if (!Array.isArray(items) || items.length === 0) {
    empty.hidden = false;
    list.hidden = true;
    return;
  }
  empty.hidden = true;
  list.hidden = false;
  for (const item of items) list.append(makeRow(item));
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = String(text);
  return node;
}

function textButton(className, text, onClick) {
  const button = element('button', className, text);
  button.type = 'button';
  button.addEventListener('click', onClick);
  return button;
}

function deviceRow(device) {
  const row = element('li', 'device-row');
  const dot = element('span', 'device-row__dot');
  dot.classList.toggle('device-row__dot--connected', device.connected === true);
  row.append(
    dot,
    element('span', 'device-row__name', device.deviceName),
    element('span', 'device-row__meta', device.connected === true ? 'Connected' : 'Trusted'),
    textButton('device-row__block', 'Block', () => blockDevice(device)),
    textButton('device-row__forget', 'Forget', () => forgetDevice(device)),
  );
  return row;
}

function blockedRow(device) {
  const row = element('li', 'device-row');
  row.append(
    element('span', 'device-row__name device-row__name--blocked', device.deviceName),
    textButton('device-row__unblock', 'Unblock', () => {
      invoke('unblock_device', { deviceId: device.deviceId }).catch((e) => logFailure('unblock', e));
    }),
  );
  return row;
}

function appRow(app) {
  const row = element('li', 'app-row');
  const name = element('span', 'app-row__name', app.name);
  name.title = String(app.appId);
  row.append(
    name,
    textButton('app-row__remove', 'Remove', () => {
      invoke('remove_manual_app', { appId: app.appId }).catch((e) => logFailure('remove_manual_app', e));
    }),
  );
  return row;
}

const renderDevices = (list) => renderList(els.deviceList, els.devicesEmpty, list, deviceRow);
const renderBlocked = (list) => renderList(els.blockedList, els.blockedEmpty, list, blockedRow);
const renderManualApps = (list) => renderList(els.appList, els.appsEmpty, list, appRow);

function showLine(line, text) {
  line.textContent = text;
  line.hidden = text === '';
}

const showSettingsError = (text) => showLine(els.settingsError, text);
const showAppsError = (text) => showLine(els.appsError, text);
const showQrError = (text) => showLine(els.qrError, text);

// ---- overlays ----

// While an overlay is shown nothing under it can be reached, by pointer or keyboard.
function setOverlay(overlay, shown) {
  overlay.hidden = !shown;
  const top = OVERLAYS.findLastIndex((o) => !o.hidden);
  els.app.inert = top >= 0;
  OVERLAYS.forEach((o, i) => {
    o.inert = i < top;
  });
}

function showConfirm(eyebrow, title, body, label) {
  els.confirmEyebrow.textContent = eyebrow;
  els.confirmTitle.textContent = title;
  els.confirmBody.textContent = body;
  els.confirmOk.textContent = label;
  setOverlay(els.confirmOverlay, true);
  return new Promise((resolve) => {
    confirmResolve = resolve;
  });
}

function resolveConfirm(answer) {
  if (els.confirmOverlay.hidden) return;
  setOverlay(els.confirmOverlay, false);
  const settle = confirmResolve;
  confirmResolve = null;
  if (settle) settle(answer);
}

// ---- refreshes ----

// Lists are always drawn from a fresh answer, never patched from an event, so the last
// answer to arrive wins.
async function refreshList(command, render) {
  try {
    render(await invoke(command));
  } catch (e) {
    logFailure(command, e);
  }
}

const refreshDevices = () => refreshList('get_known_devices', renderDevices);
const refreshBlocked = () => refreshList('list_blocked_devices', renderBlocked);
const refreshManualApps = () => refreshList('list_manual_apps', renderManualApps);

// The switches as the agent holds them; the answer, for its registration error.
async function readSwitches() {
  const settings = await invoke('get_settings');
  els.setAutostart.checked = settings.autostart === true;
  els.setAutoListen.checked = settings.autoListen === true;
  return settings;
}

async function refreshSettings() {
  try {
    const settings = await readSwitches();
    // A sign-in registration that does not match the setting (it could not be made at
    // start-up) says why, as switching it on would.
    showSettingsError(typeof settings.autostartError === 'string' ? settings.autostartError : '');
  } catch (e) {
    logFailure('get_settings', e);
  }
}

// ---- start and stop ----

async function toggleAgent() {
  if (busy) return;
  busy = true;
  renderStatus();
  try {
    await invoke(running ? 'stop_agent' : 'start_agent');
  } catch (e) {
    els.statusHint.textContent = String(e);
  } finally {
    busy = false;
    renderStatus();
  }
}

// ---- devices ----

async function blockDevice(device) {
  const ok = await showConfirm('Block device', `Block ${device.deviceName}?`, BLOCK_BODY, 'Block');
  if (!ok) return;
  invoke('block_device', { deviceId: device.deviceId, deviceName: device.deviceName })
    .catch((e) => logFailure('block', e));
}

async function forgetDevice(device) {
  const ok = await showConfirm('Forget device', `Forget ${device.deviceName}?`,
    'It will need to be approved again to reconnect.', 'Forget');
  if (!ok) return;
  invoke('forget_device', { deviceId: device.deviceId }).catch((e) => logFailure('forget', e));
}

// ---- pairing requests ----

function showPairRequest(name, requestId, deviceId) {
  pendingDeviceName = name ? String(name) : 'A device';
  pendingRequestId = requestId ?? null;
  pendingDeviceId = deviceId ?? null;
  els.pairName.textContent = pendingDeviceName;
  setOverlay(els.pairOverlay, true);
}

function closePairOverlay() {
  setOverlay(els.pairOverlay, false);
  pendingRequestId = null;
  pendingDeviceId = null;
  pendingDeviceName = null;
}

function resolvePairing(approved) {
  const requestId = pendingRequestId;
  closePairOverlay();
  if (requestId === null) return;
  invoke('resolve_pairing', { requestId, approved }).catch((e) => logFailure('resolve_pairing', e));
}

// The request is captured when Block is pressed: while the confirm is open a new request can
// replace it on screen, or the phone can give up, and the answer must still go to the device
// the user chose to block, leaving any newer request in place.
async function blockPairRequest() {
  const request = { requestId: pendingRequestId, deviceId: pendingDeviceId, deviceName: pendingDeviceName };
  const ok = await showConfirm('Block device', `Block ${request.deviceName ?? 'this device'}?`, BLOCK_BODY, 'Block');
  if (!ok) return;
  denyAndBlock(request);
}

function denyAndBlock({ requestId, deviceId, deviceName }) {
  if (pendingRequestId === requestId) closePairOverlay();
  if (requestId === null || deviceId === null) return;
  invoke('deny_and_block', { requestId, deviceId, deviceName }).catch((e) => logFailure('deny_and_block', e));
}

// ---- adding applications ----

function pickManualApp() {
  showAppsError('');
  invoke('pick_manual_app').catch((e) => showAppsError(String(e)));
}

function openAddModal(resolved) {
  pendingApp = {
    appId: resolved.appId,
    defaultName: resolved.name,
    iconPath: resolved.iconPath ?? null,
  };
  showAppsError('');
  els.addName.value = String(resolved.name ?? '');
  els.addPath.textContent = String(resolved.appId ?? '');
  setOverlay(els.addOverlay, true);
  els.addName.focus();
  els.addName.select();
}

function closeAddModal() {
  setOverlay(els.addOverlay, false);
  pendingApp = null;
}

function confirmAddModal() {
  if (!pendingApp) return;
  const { appId, defaultName, iconPath } = pendingApp;
  const name = els.addName.value.trim() || defaultName;
  closeAddModal();
  invoke('add_manual_app', { appId, name, iconPath }).catch((e) => showAppsError(String(e)));
}

function dropFiles(payload) {
  els.dropzone.classList.remove('dropzone--active');
  const paths = payload && Array.isArray(payload.paths) ? payload.paths : [];
  if (paths.length === 0) return;
  selectTab('apps');
  showAppsError('');
  // A failed resolution is the user's to see, not a fault: no console line.
  invoke('resolve_manual_app', { path: paths[0] }).then(openAddModal, (e) => showAppsError(String(e)));
}

// ---- pairing QR ----

function openQrModal() {
  if (!running) return;
  showQrError('');
  els.qrImage.removeAttribute('src');
  setOverlay(els.qrOverlay, true);
  refreshQr();
}

async function refreshQr() {
  const request = ++qrRequest;
  let answer;
  try {
    answer = await invoke('issue_pairing_qr');
  } catch (e) {
    if (request === qrRequest && !els.qrOverlay.hidden) showQrError(String(e));
    return;
  }
  if (request !== qrRequest || els.qrOverlay.hidden) return;
  els.qrImage.src = `data:image/png;base64,${answer.qrPngBase64}`;
  els.qrAddress.textContent = String(answer.address);
  showQrError('');
  els.qrImage.classList.remove('qr__img--pulse');
  void els.qrImage.offsetWidth; // a layout in between replays the animation
  els.qrImage.classList.add('qr__img--pulse');
  clearTimeout(qrTimer);
  qrTimer = setTimeout(refreshQr, Math.max(5, Number(answer.ttlSecs) - 3) * 1000);
}

function closeQrModal() {
  clearTimeout(qrTimer);
  qrTimer = null;
  qrRequest += 1; // drops the answer of any call still under way
  setOverlay(els.qrOverlay, false);
  invoke('cancel_pairing_qr').catch((e) => logFailure('cancel_pairing_qr', e));
}

// ---- settings ----

// A refused change shows why, then what the agent holds: a registration that could not be
// changed left the setting as it was, a save that failed kept the new value (saved later).
function settingSwitch(input, command, onSuccess) {
  input.addEventListener('change', () => {
    const enabled = input.checked;
    invoke(command, { enabled }).then(onSuccess, (e) => {
      input.checked = !enabled;
      showSettingsError(String(e));
      readSwitches().catch((err) => logFailure('get_settings', err));
    });
  });
}

// ---- wiring ----

for (const entry of TABS) entry.tab.addEventListener('click', () => selectTab(entry.key));
els.showQr.addEventListener('click', openQrModal);
els.qrClose.addEventListener('click', closeQrModal);
els.toggle.addEventListener('click', toggleAgent);
els.pairAllow.addEventListener('click', () => resolvePairing(true));
els.pairDeny.addEventListener('click', () => resolvePairing(false));
els.pairBlock.addEventListener('click', blockPairRequest);
els.addApp.addEventListener('click', pickManualApp);
els.addConfirm.addEventListener('click', confirmAddModal);
els.addCancel.addEventListener('click', closeAddModal);
els.confirmOk.addEventListener('click', () => resolveConfirm(true));
els.confirmCancel.addEventListener('click', () => resolveConfirm(false));
settingSwitch(els.setAutostart, 'set_autostart', () => showSettingsError(''));
settingSwitch(els.setAutoListen, 'set_auto_listen', () => {});

els.addName.addEventListener('keydown', (e) => {
  if (e.key === 'Enter') {
    e.preventDefault();
    confirmAddModal();
  } else if (e.key === 'Escape') {
    e.preventDefault();
    closeAddModal();
  }
});

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && !els.confirmOverlay.hidden) resolveConfirm(false);
});

const listeners = {
  'agent-status': (payload) => {
    running = payload.running === true;
    renderStatus();
    renderHint(payload.address);
    refreshDevices();
    if (!running && !els.qrOverlay.hidden) closeQrModal();
  },
  'agent-connections': () => refreshDevices(),
  'devices-changed': () => refreshDevices(),
  'blocked-changed': () => refreshBlocked(),
  'manual-apps-changed': () => {
    closeAddModal();
    showAppsError('');
    refreshManualApps();
  },
  'manual-app-picked': (payload) => openAddModal(payload),
  'manual-app-error': (payload) => {
    selectTab('apps');
    showAppsError(payload ? String(payload) : 'Could not add that file.');
  },
  'pairing-request': (payload) => showPairRequest(payload.deviceName, payload.requestId, payload.deviceId),
  // A phone that could not be paired (its key could not be saved): the status hint says why
  // until the next status change, as a refused start does.
  'pairing-error': (payload) => {
    els.statusHint.textContent = payload ? String(payload) : 'Could not save the trust list.';
  },
  'pairing-cancelled': (payload) => {
    if (pendingRequestId !== null && payload && payload.requestId === pendingRequestId) closePairOverlay();
  },
  'quorvane://drag-enter': () => {
    selectTab('apps');
    els.dropzone.classList.add('dropzone--active');
  },
  'quorvane://drag-over': () => els.dropzone.classList.add('dropzone--active'),
  'quorvane://drag-leave': () => els.dropzone.classList.remove('dropzone--active'),
  'quorvane://drag-drop': (payload) => dropFiles(payload),
};

for (const [name, react] of Object.entries(listeners)) {
  bridge.listen(name, (event) => react(event ? event.payload : null));
}

// The events only report changes, so the state reached before the page listened (a listen
// on launch during start-up, say) comes from this snapshot.
async function snapshot() {
  try {
    const status = await invoke('get_status');
    running = status.running === true;
    renderStatus();
    renderHint(status.address);
  } catch (e) {
    logFailure('get_status', e);
  }
  await refreshDevices();
  await refreshManualApps();
  await refreshBlocked();
  await refreshSettings();
}

snapshot();
console.info('[Quorvane Agent] UI ready.');
