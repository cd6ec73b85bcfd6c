#!/usr/bin/env python3
"""The page in the Linux agent's own WebKitGTK window, driven through WebKitWebDriver on a
private display and session bus: the embedded files load under the window's policy
(styles, wordmark, module script), the page takes the agent's real state at load, and its
controls reach the agent through the window's bridge.

WebKitWebDriver offers no console log, so the checks stand for "no console error": an
uncaught error or a blocked file at load leaves the status unset, the styles missing or the
wordmark empty, and the error catcher installed afterwards sees what later clicks raise.

Run: dbus-run-session -- xvfb-run -a python3 gtk_window_check.py path/to/quorvane-agent
(inside tests/tools/netns-run.sh: the agent listens and advertises on launch)."""
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request


def wait_for(what, check, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class WebDriver:
    """The few WebDriver calls this check needs, over plain HTTP."""

    def __init__(self, binary, args, env):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("WebKitWebDriver", lambda: listening(self.port))
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        self.session = self.request("POST", "/session", caps)["sessionId"]

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read())["value"]

    def script(self, source, *args):
        return self.request("POST", f"/session/{self.session}/execute/sync", {"script": source, "args": list(args)})

    def quit(self):
        try:
            self.request("DELETE", f"/session/{self.session}")
        except Exception:
            pass  # the agent's window hides instead of closing, so the session may not end cleanly
        finally:
            self.driver.send_signal(signal.SIGTERM)
            self.driver.wait(10)


AGENT = None


class PageInTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A home of its own: the agent writes its files and its autostart entry there.
        cls.home = tempfile.mkdtemp(prefix="quorvane-web-gtk-")
        env = dict(os.environ, HOME=cls.home, XDG_CONFIG_HOME=f"{cls.home}/.config",
                   XDG_DATA_HOME=f"{cls.home}/.local/share", XDG_RUNTIME_DIR=f"{cls.home}/run")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        cls.driver = WebDriver(AGENT, ["--test-allow-automation"], env)
        wait_for("the page", lambda: cls.driver.script("return document.readyState") == "complete")
        wait_for("listening on launch", lambda: listening(8765))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.home, ignore_errors=True)

    def js(self, source, *args):
        return self.driver.script(source, *args)

    def test_the_page_loads_whole_and_follows_the_agent(self):
        wait_for("the status from get_status",
                 lambda: self.js("return document.getElementById('status-text').textContent") == "Status: Listening")
        self.js("""window.__errors = [];
                   window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
                   window.addEventListener('unhandledrejection', (e) => window.__errors.push(String(e.reason)));
                   document.addEventListener('securitypolicyviolation',
                     (e) => window.__errors.push(e.violatedDirective + ' ' + e.blockedURI));""")
        loaded = self.js("""
            const logo = document.querySelector('.wordmark__logo');
            const css = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
            return {
              background: css('body', 'backgroundColor'),
              card: css('.status-card', 'borderTopLeftRadius'),
              logo: [logo.complete, logo.naturalWidth > 0, Math.round(logo.getBoundingClientRect().width),
                     Math.round(logo.getBoundingClientRect().height)],
              hint: document.getElementById('status-hint').textContent,
              qrEnabled: !document.getElementById('btn-show-qr').disabled,
              switches: [document.getElementById('set-autostart').checked,
                         document.getElementById('set-auto-listen').checked],
            };""")
        self.assertEqual(loaded["background"], "rgb(9, 9, 12)")
        self.assertEqual(loaded["card"], "20px")
        self.assertEqual(loaded["logo"], [True, True, 95, 22])  # 707 x 164 shown 22 high
        self.assertRegex(loaded["hint"], r"^listening on \d+\.\d+\.\d+\.\d+:8765$")
        self.assertTrue(loaded["qrEnabled"])
        self.assertEqual(loaded["switches"], [True, True])

        # The QR image arrives as a data: URL and loads under the window's policy.
        self.js("document.getElementById('btn-show-qr').click()")
        wait_for("the QR image", lambda: self.js(
            "const i = document.getElementById('qr-image'); return i.complete && i.naturalWidth > 0"))
        self.js("document.getElementById('qr-close').click()")

        # Stop and start from the toggle: the answers and the agent-status events reach the page.
        self.js("document.getElementById('btn-toggle').click()")
        wait_for("stopped", lambda: self.js(
            "return document.getElementById('status-text').textContent") == "Status: Not running")
        self.assertEqual(self.js("return document.getElementById('status-hint').textContent"), "listening on —:—")
        self.js("document.getElementById('btn-toggle').click()")
        wait_for("listening again", lambda: self.js(
            "return document.getElementById('status-text').textContent") == "Status: Listening")
        for tab in ("blocked", "apps", "settings", "devices"):
            self.js(f"document.getElementById('tab-{tab}').click()")
            self.assertEqual(self.js(f"return getComputedStyle(document.getElementById('panel-{tab}')).display"), "flex")
        self.assertEqual(self.js("return window.__errors"), [])
        if os.environ.get("SCREENSHOT_DIR"):
            wait_for("the transitions", lambda: self.js("return document.getAnimations().length === 0"))
            os.makedirs(os.environ["SCREENSHOT_DIR"], exist_ok=True)
            png = base64.b64decode(self.driver.request("GET", f"/session/{self.driver.session}/screenshot"))
            with open(os.path.join(os.environ["SCREENSHOT_DIR"], "gtk-window.png"), "wb") as f:
                f.write(png)


if __name__ == "__main__":
    AGENT = sys.argv.pop(1)
    unittest.main(verbosity=2)
