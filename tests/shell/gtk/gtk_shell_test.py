"""The Linux agent as a new user meets it, on a private desktop (see desktop.py):
first start, the autostart entry, hidden start, closing, the tray over D-Bus, the pairing
notification, a drop of two files, and the page's bridge inside the real window.

usage: gtk_shell_test.py AGENT_BINARY   (inside netns-run.sh, dbus-run-session, xvfb-run)"""

import asyncio
import json
import os
import re
import struct
import subprocess
import sys
import threading
import time
import unittest

from desktop import Agent, Desktop, WebDriver, listening, notification_history, wait_for

AGENT = None
desktop = None


class FirstStartAndBridge(unittest.TestCase):
    """A first start driven through WebKitWebDriver: the files it writes, the window, the
    page's bridge with exact answers and plain-string rejections, events, and a file drop."""

    @classmethod
    def setUpClass(cls):
        cls.agent = Agent(None)
        cls.driver = WebDriver(AGENT, ["--test-allow-automation"], cls.agent.env)
        wait_for("the page", lambda: cls.driver.script("return document.readyState") == "complete")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.agent.remove()

    def invoke(self, *calls):
        """[(cmd, args)] -> [{"ok": bool, "value"|"error": ..., "type": typeof rejection}]"""
        return self.driver.script(
            """const done = arguments[arguments.length - 1];
            (async () => {
              const out = [];
              for (const [cmd, args] of arguments[0]) {
                try { out.push({ok: true, value: await window.__QUORVANE__.invoke(cmd, args)}); }
                catch (e) { out.push({ok: false, error: e, type: typeof e}); }
              }
              done(out);
            })();""", [list(c) for c in calls], asynchronous=True)

    def test_first_start_writes_settings_registers_autostart_and_listens(self):
        with open(f"{self.agent.data_dir}/settings.json") as f:
            self.assertEqual(json.load(f), {"autostart": True, "autoListen": True})
        with open(self.agent.autostart_entry) as f:
            entry = f.read()
        self.assertRegex(entry, r'\nExec="/[^"]+/quorvane-agent" --autostart\n')
        wait_for("listening on launch", lambda: listening(8765))
        self.assertTrue(desktop.window_visible())
        self.assertEqual(self.driver.script("return location.href"), "quorvane://app/index.html")

    def test_commands_answer_exactly_and_reject_with_plain_strings(self):
        wait_for("listening on launch", lambda: listening(8765))
        shortcut = os.path.join(self.agent.home, "Docs.url")
        with open(shortcut, "w") as f:
            f.write("[InternetShortcut]\r\nURL=https://docs.example/\r\n")
        results = self.invoke(
            ("get_settings", {}),
            ("get_status", {}),
            ("Get_Status", {}),
            ("start_agent", {}),
            ("block_device", {"deviceId": "x"}),
            ("set_auto_listen", {"enabled": "no"}),
            ("add_manual_app", {"appId": "url:https://a.example", "name": "  A  ", "iconPath": None}),
            ("list_manual_apps", {"extra": 1}),
            ("resolve_manual_app", {"path": shortcut}),
            ("resolve_manual_app", {"path": "/nowhere/notes.txt"}),
            ("stop_agent", {}),
            ("stop_agent", {}),
            ("start_agent", {}),
        )
        self.assertEqual(results[0], {"ok": True, "value": {"autostart": True, "autoListen": True}})
        self.assertEqual(results[1], {"ok": True, "value": {"running": True, "address": "10.79.0.1:8765",
                                                            "connections": 0}})
        self.assertEqual(results[2], {"ok": False, "error": "Unknown command: Get_Status", "type": "string"})
        self.assertEqual(results[3], {"ok": False, "error": "Agent is already running.", "type": "string"})
        self.assertFalse(results[4]["ok"])
        self.assertIn("deviceName", results[4]["error"])
        self.assertEqual(results[4]["type"], "string")
        self.assertFalse(results[5]["ok"])
        self.assertEqual(results[6], {"ok": True, "value": None})
        self.assertEqual(results[7], {"ok": True, "value": [{"appId": "url:https://a.example", "name": "A"}]})
        self.assertEqual(results[8], {"ok": True, "value": {"appId": "url:https://docs.example/", "name": "Docs",
                                                            "iconPath": None}})
        self.assertEqual(results[9], {"ok": False, "type": "string",
                                      "error": "Pick an application (.exe) or a shortcut (.lnk / .url)."})
        self.assertEqual(results[10], {"ok": True, "value": {"running": False, "address": "10.79.0.1:8765"}})
        self.assertEqual(results[11], {"ok": False, "error": "Agent is not running.", "type": "string"})
        self.assertTrue(results[12]["ok"])
        self.assertTrue(results[12]["value"]["running"])

    def test_events_and_the_autostart_entry_follow_the_page(self):
        self.driver.script("""window.__seen = [];
            window.__QUORVANE__.listen('manual-apps-changed', (e) => window.__seen.push(e.payload));""")
        results = self.invoke(("remove_manual_app", {"appId": "nothing"}),
                              ("add_manual_app", {"appId": "b", "name": "B"}),
                              ("set_autostart", {"enabled": False}))
        self.assertEqual([r["ok"] for r in results], [True, True, True])
        wait_for("the event", lambda: self.driver.script("return window.__seen.length") == 1)
        self.assertEqual(self.driver.script("return window.__seen"), [None])
        self.assertFalse(os.path.exists(self.agent.autostart_entry))
        self.assertEqual(self.invoke(("set_autostart", {"enabled": True}))[0]["ok"], True)
        self.assertTrue(os.path.exists(self.agent.autostart_entry))
        self.assertEqual(self.invoke(("get_settings", {}))[0]["value"], {"autostart": True, "autoListen": True})

    def test_a_drop_of_two_files_reaches_the_page(self):
        self.driver.script("""window.__drops = [];
            window.__QUORVANE__.listen('quorvane://drag-drop', (e) => window.__drops.push(e.payload));""")
        first = os.path.join(self.agent.home, "one file.exe")
        second = os.path.join(self.agent.home, "two#%.url")
        desktop.drop_files(desktop.main_window(), [first, second])
        wait_for("the drop", lambda: self.driver.script("return window.__drops.length") == 1)
        self.assertEqual(self.driver.script("return window.__drops"), [{"paths": [first, second]}])

    def test_picking_answers_at_once_and_a_cancelled_dialog_sends_nothing(self):
        self.driver.script("""window.__picked = [];
            for (const name of ['manual-app-picked', 'manual-app-error'])
              window.__QUORVANE__.listen(name, (e) => window.__picked.push(name));""")
        self.assertEqual(self.invoke(("pick_manual_app", {})), [{"ok": True, "value": None}])
        dialog = wait_for("the dialog", lambda: desktop.visible_window("Add application"))
        desktop.request_close(dialog)
        wait_for("the dialog to close", lambda: not desktop.visible_window("Add application"))
        self.invoke(("get_settings", {}))  # a round trip after the dialog's answer
        self.assertEqual(self.driver.script("return window.__picked"), [])

    def test_the_page_cannot_leave_its_origin(self):
        self.driver.script("location.href = 'https://example.invalid/'; window.open('quorvane://app/index.html');")
        self.assertEqual(self.driver.script("return location.href"), "quorvane://app/index.html")


class HiddenStartAndTray(unittest.TestCase):
    """Started by the sign-in entry: no window, only the tray; the tray drives the rest."""

    def setUp(self):
        # One agent at a time on this desktop: the previous one's window, tray and port gone.
        wait_for("an empty desktop", lambda: not desktop.agent_windows() and not desktop.tray_items()
                 and not listening(8765))
        self.agent = Agent(AGENT, "--autostart")

    def tearDown(self):
        self.agent.stop()
        self.agent.remove()

    def test_tray_menu_shows_the_window_and_quits(self):
        tray = desktop.tray(self.agent)
        self.assertIn("'main-tray'", tray.prop("Id"))
        self.assertEqual(tray.menu(), [(tray.menu()[0][0], "Show / Open", True), (tray.menu()[1][0], "Quit", True)])
        wait_for("listening on launch", lambda: listening(8765))
        self.assertFalse(desktop.window_visible(), "--autostart must keep the window hidden")

        self.assertIn("'Quorvane Agent'", tray.prop("Title"))
        self.assertIn("'quorvane-tray'", tray.prop("IconName"))
        theme = re.search(r"'([^']+)'", tray.prop("IconThemePath")).group(1)
        with open(os.path.join(theme, "quorvane-tray.png"), "rb") as f:
            png = f.read()
        self.assertEqual(struct.unpack(">II", png[16:24]), (32, 32))

        tray.call("SecondaryActivate", "0", "0")  # a middle click
        wait_for("the window to show", desktop.window_visible)
        desktop.request_close(desktop.main_window())
        wait_for("closing to hide the window", lambda: not desktop.window_visible())

        tray.click("Show / Open")
        wait_for("the window to show", desktop.window_visible)
        desktop.request_close(desktop.main_window())
        wait_for("closing to hide the window", lambda: not desktop.window_visible())
        self.assertIsNone(self.agent.process.poll(), "closing must not end the agent")
        self.assertTrue(listening(8765), "closing must not stop the server")

        tray.click("Quit")
        self.assertEqual(self.agent.wait_exit(), 0)

    def test_pairing_notification_escapes_the_name_and_shows_the_window(self):
        wait_for("listening on launch", lambda: listening(8765))
        # No notification while the window is shown and has the focus (the window's state
        # as the shell keeps it from GTK's signals).
        desktop.tray(self.agent).click("Show / Open")
        wait_for("the window to show", desktop.window_visible)
        wait_for("the window to take the focus", lambda: desktop.focused_title() == "Quorvane Agent")
        with WaitingPhone("Front phone", device_id="phone-0"):
            time.sleep(1.0)
            self.assertEqual(dunstctl("count", "displayed"), "0")
        desktop.request_close(desktop.main_window())
        wait_for("closing to hide the window", lambda: not desktop.window_visible())

        name = "Ann's <b>phone</b> & co"
        with WaitingPhone(name):
            wait_for("the notification", lambda: dunstctl("count", "displayed") == "1")
            self.assertFalse(desktop.window_visible())
            dunstctl("action", "0")  # the user clicks it
            wait_for("the window to show", desktop.window_visible)
        dunstctl("close-all")
        shown = wait_for("the notification in the history", notification_history)
        self.assertEqual(shown[0]["summary"], "Quorvane")
        # Escaped for the body's markup, so the server shows the name as typed.
        self.assertEqual(shown[0]["body"],
                         "Ann&apos;s &lt;b&gt;phone&lt;/b&gt; &amp; co wants to connect to this PC")


# Its verbs used here go through dbus-send; its "history" would need busctl (systemd), so the
# history is read with gdbus (desktop.notification_history).
def dunstctl(*args):
    return subprocess.run(["dunstctl", *args], capture_output=True, text=True, timeout=10).stdout.strip()


class WaitingPhone:
    """A phone that asks to pair and waits for the answer until the block ends."""

    def __init__(self, name, device_id="phone-1"):
        self.name = name
        self.device_id = device_id
        self.done = threading.Event()
        self.error = None

    def __enter__(self):
        self.thread = threading.Thread(target=lambda: asyncio.run(self.run()))
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join(15)
        if self.error:
            raise self.error

    async def run(self):
        import websockets
        try:
            async with websockets.connect("ws://127.0.0.1:8765") as ws:
                await ws.send(json.dumps({"protocolVersion": 1, "type": "command", "id": "h1", "message": "handshake",
                                          "payload": {"deviceId": self.device_id, "deviceName": self.name}}))
                ack = json.loads(await ws.recv())
                assert ack["payload"]["status"] == "awaitingApproval", ack
                while not self.done.is_set():
                    await asyncio.sleep(0.05)
        except Exception as e:  # reported by __exit__
            self.error = e


if __name__ == "__main__":
    AGENT = sys.argv.pop(1)
    desktop = Desktop()
    try:
        unittest.main(verbosity=2)
    finally:
        desktop.close()
