#!/usr/bin/env python3
"""The page in the Linux agent's own WebKitGTK window, driven through WebKitWebDriver on a
private display and session bus: the embedded files load under the window's policy
(styles, wordmark, module script), the page takes the agent's real state at load, and its
controls reach the agent through the window's bridge.

WebKitWebDriver offers no console log, so the checks stand for "no console error": an
uncaught error or a blocked file at load leaves the status unset, the styles missing or the
wordmark empty, and the error catcher installed afterwards sees what later clicks raise.

Run: dbus-run-session -- tests/tools/xvfb-run.sh python3 gtk_window_check.py path/to/quorvane-agent
(inside tests/tools/netns-run.sh: the agent listens and advertises on launch)."""
import os
import shutil
import struct
import sys
import tempfile
import time
import unittest
import zlib

# The shell's window tests own the WebDriver client and the waiting helpers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "gtk"))
from desktop import WebDriver, listening, wait_for  # noqa: E402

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
        # The settings come in an answer of their own, which a busy machine may give after the status.
        wait_for("the settings from get_settings", lambda: self.js(
            "return [document.getElementById('set-autostart').checked,"
            " document.getElementById('set-auto-listen').checked]") == [True, True])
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
        wait_for("the live dot", lambda: self.js(
            "return getComputedStyle(document.getElementById('status-dot')).backgroundColor") == "rgb(255, 45, 158)")
        for tab in ("blocked", "apps", "settings", "devices"):
            self.js(f"document.getElementById('tab-{tab}').click()")
            self.assertEqual(self.js(f"return getComputedStyle(document.getElementById('panel-{tab}')).display"), "flex")
        self.assertEqual(self.js("return window.__errors"), [])
        if os.environ.get("SCREENSHOT_DIR"):
            wait_for("the transitions", lambda: self.js("return document.getAnimations().length === 0"))
            time.sleep(0.5)  # the window's snapshot can lag the last frame
            os.makedirs(os.environ["SCREENSHOT_DIR"], exist_ok=True)
            # Taken from the X server, as the user sees it: WebKit's own snapshot never answers
            # for a view drawn without the GPU compositor, as the agent's is.
            with open(os.path.join(os.environ["SCREENSHOT_DIR"], "gtk-window.png"), "wb") as f:
                f.write(window_png())


def window_png():
    """The agent's window (the largest one with its title) as a PNG."""
    from Xlib import X, display
    x = display.Display()
    try:
        windows = [w for w in x.screen().root.query_tree().children if w.get_wm_name() == "Quorvane Agent"]
        window = max(windows, key=lambda w: w.get_geometry().width * w.get_geometry().height)
        g = window.get_geometry()
        bgrx = window.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data
    finally:
        x.close()
    rows = bytearray()
    for y in range(g.height):
        line = bgrx[y * g.width * 4:(y + 1) * g.width * 4]
        rgb = bytearray(g.width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows += b"\0" + rgb

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", g.width, g.height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows)))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    AGENT = sys.argv.pop(1)
    unittest.main(verbosity=2)
