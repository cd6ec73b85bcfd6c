// The page's only way to the agent, injected by the window at document start into the top
// frame, before any of the page's own scripts run:
//   window.__QUORVANE__.invoke(cmd, args) -> Promise of the command's answer; rejects with
//                                            the agent's error text (a plain string).
//   window.__QUORVANE__.listen(event, handler) -> Promise of an unlisten function; the
//                                            handler gets {event, payload} for each event.
// Calls travel as {"id","cmd","args"}; answers come back as {"id","ok","value"|"error"} and
// events as {"event","payload"}. WebKitGTK answers each script message with a reply;
// WebView2 carries both directions as web messages. Native code hands events to
// __QUORVANE_RECEIVE__ as data (a parsed object or a JSON text), never as script text.
(() => {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__QUORVANE__')) return;

  // The GTK window runs this script inside a function whose argument `bridgeKey` is a key
  // made for the window; it leads every message, and the window answers no message without
  // it, so that no other frame can call the agent. WebView2 tells the sender itself: none.
  const frameKey = typeof bridgeKey === 'string' ? bridgeKey : '';
  const listeners = new Map();  // event name -> Set of handlers
  const waiting = new Map();    // call id -> resolve, for transports without replies
  let nextId = 1;

  const webkit = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvane;
  const webview = window.chrome && window.chrome.webview;

  function parse(message) {
    return typeof message === 'string' ? JSON.parse(message) : message;
  }

  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler({ event, payload });
      } catch (error) {
        // One failing handler must not keep the event from the others.
        console.error(error);
      }
    }
  }

  function receive(message) {
    let data;
    try {
      data = parse(message);
    } catch (error) {
      console.error('unreadable message from the agent', error);
      return;
    }
    if (data === null || typeof data !== 'object') return;
    if (typeof data.event === 'string') {
      deliver(data.event, data.payload === undefined ? null : data.payload);
    } else if (waiting.has(data.id)) {
      const resolve = waiting.get(data.id);
      waiting.delete(data.id);
      resolve(data);
    }
  }

  function send(call) {
    if (webkit) return webkit.postMessage(frameKey + JSON.stringify(call)).then(parse);
    if (webview) {
      return new Promise((resolve) => {
        waiting.set(call.id, resolve);
        webview.postMessage(call);
      });
    }
    return Promise.resolve({ id: call.id, ok: false, error: 'The agent is not reachable from this page.' });
  }

  function invoke(cmd, args) {
    const call = { id: nextId++, cmd: String(cmd), args: args === undefined ? {} : args };
    return send(call).then(
      (answer) => (answer && answer.ok === true ? answer.value : Promise.reject(String(answer && answer.error))),
      (error) => Promise.reject(String(error && error.message ? error.message : error)),
    );
  }

  function listen(event, handler) {
    const name = String(event);
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    if (!listeners.has(name)) listeners.set(name, new Set());
    // Each listen gets its own entry, so the same function listened twice is called twice.
    const entry = (e) => handler(e);
    listeners.get(name).add(entry);
    return Promise.resolve(() => {
      const handlers = listeners.get(name);
      if (handlers) handlers.delete(entry);
    });
  }

  // File drags under WebView2. The web view hands a drag of files to the page like any web
  // content (GTK reports it natively); the same four events are raised here, and a drop is
  // sent to the agent with the dropped files beside the message (the agent reads their paths
  // and answers with quorvane://drag-drop). Cancelling the drop keeps the web view from
  // opening the file itself.
  if (webview && typeof webview.postMessageWithAdditionalObjects === 'function') {
    const carriesFiles = (e) => !!e.dataTransfer && Array.prototype.includes.call(e.dataTransfer.types || [], 'Files');
    let inside = 0;  // dragenter/dragleave pairs, which child elements nest
    window.addEventListener('dragenter', (e) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      if (inside++ === 0) deliver('quorvane://drag-enter', null);
    }, true);
    window.addEventListener('dragover', (e) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
      deliver('quorvane://drag-over', null);
    }, true);
    window.addEventListener('dragleave', (e) => {
      if (!carriesFiles(e) || inside === 0) return;
      if (--inside === 0) deliver('quorvane://drag-leave', null);
    }, true);
    window.addEventListener('drop', (e) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      inside = 0;
      if (e.dataTransfer.files.length > 0) webview.postMessageWithAdditionalObjects({ drop: true }, e.dataTransfer.files);
    }, true);
  }

  if (webview) webview.addEventListener('message', (e) => receive(e.data));
  Object.defineProperty(window, '__QUORVANE_RECEIVE__', { value: receive });
  Object.defineProperty(window, '__QUORVANE__', { value: Object.freeze({ invoke, listen }), enumerable: true });
})();
