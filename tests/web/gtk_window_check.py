#!/usr/bin/env python3
"""The page in the Linux agent's own WebKitGTK window, driven through WebKitWebDriver on the
private desktop of the shell's tests: the embedded files load under the window's policy
(styles, wordmark, module script), the page takes the agent's real state at load, and its
controls reach the agent through the window's bridge.

WebKitWebDriver offers no console log, so the checks stand for "no console error": an
uncaught error or a blocked file at load leaves the status unset, the styles missing or the
wordmark empty, and the error catcher installed afterwards sees what later clicks raise.

Run: dbus-run-session -- xvfb-run -a python3 gtk_window_check.py path/to/quorvane-agent
(inside tests/tools/netns-run.sh: the agent listens and advertises on launch)."""
import base64
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "gtk"))
from desktop import Agent, Desktop, WebDriver, listening, wait_for  # noqa: E402

AGENT = None


class PageInTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.agent = Agent(None)
        cls.driver = WebDriver(AGENT, ["--test-allow-automation"], cls.agent.env)
        wait_for("the page", lambda: cls.driver.script("return document.readyState") == "complete")
        wait_for("listening on launch", lambda: listening(8765))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.agent.remove()
        cls.desktop.close()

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
