"""The Linux agent as a new user meets it, on a private desktop (see desktop.py):
first start, the autostart entry, hidden start, closing, the tray over D-Bus, the pairing
notification, a drop of two files, and the page's bridge inside the real window.

Also: an agent in a folder whose name holds "%" and the entry it writes, read and launched by
GLib's own desktop-entry reader, and a desktop with no tray host.

usage: gtk_shell_test.py AGENT_BINARY   (inside netns-run.sh, dbus-run-session, xvfb-run)"""

import asyncio
import contextlib
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import gi
from Xlib import X, Xutil, display

from desktop import Agent, Desktop, WebDriver, listening, notification_history, wait_for

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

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
        # GLib takes it (it refuses an entry whose program it can't find) and reads it back so.
        command = desktop_entry(self.agent.autostart_entry).get_commandline()
        self.assertEqual(GLib.shell_parse_argv(command)[1], [os.path.realpath(AGENT), "--autostart"])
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
        # Kept with the agent's window by the desktop: above it, minimised and moved with it.
        self.assertEqual(dialog.get_wm_transient_for().id, agent_window().id)
        desktop.request_close(dialog)
        wait_for("the dialog to close", lambda: not desktop.visible_window("Add application"))
        self.invoke(("get_settings", {}))  # a round trip after the dialog's answer
        self.assertEqual(self.driver.script("return window.__picked"), [])

    def test_only_the_bridge_of_the_top_frame_reaches_the_agent(self):
        # The handler is there in every frame; what goes round the page's bridge is refused.
        answers = self.driver.script(
            """const done = arguments[arguments.length - 1];
            const call = JSON.stringify({id: 1, cmd: 'add_manual_app', args: {appId: 'x', name: 'X'}});
            const post = async (w) => {
              try { return 'answered ' + await w.webkit.messageHandlers.quorvane.postMessage(call); }
              catch (e) { return 'refused ' + (e && e.message ? e.message : e); }
            };
            // A frame of its own (its first, empty document: the window lets no other load).
            const frame = document.createElement('iframe');
            document.body.append(frame);
            (async () => {
              const out = [await post(window), await post(frame.contentWindow)];
              frame.remove();
              done(out);
            })();""", asynchronous=True)
        self.assertEqual(answers, ["refused Only the agent's page may call the agent."] * 2)
        self.assertEqual(self.invoke(("list_manual_apps", {}))[0]["ok"], True)
        self.assertNotIn({"appId": "x", "name": "X"}, self.invoke(("list_manual_apps", {}))[0]["value"])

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
        self.assert_is_tray_picture(shown[0]["icon_path"])

    def assert_is_tray_picture(self, path):
        """The notification's icon is the agent's own picture (the tray's, 32 x 32)."""
        self.assertTrue(path, "the notification has no icon")
        with open(path, "rb") as f:
            png = f.read()
        self.assertEqual(struct.unpack(">II", png[16:24]), (32, 32))
        self.assertEqual(os.path.basename(path), "quorvane-tray.png")


class AutostartFromAFolderWithPercent(unittest.TestCase):
    """An agent kept in a folder like "50% off": the entry it writes is read and launched by
    GLib (as gio launch and GNOME's session do), and systemd's autostart generator takes it."""

    def setUp(self):
        wait_for("an empty desktop", lambda: not desktop.agent_windows() and not desktop.tray_items()
                 and not listening(8765))
        self.home = tempfile.mkdtemp(prefix="quorvane-gtk-")
        self.program = os.path.join(self.home, "50% off $HOME", "quorvane-agent")
        os.makedirs(os.path.dirname(self.program))
        shutil.copy2(AGENT, self.program)
        self.agent = None

    def tearDown(self):
        if self.agent:
            self.agent.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def test_the_entry_starts_the_program_with_the_autostart_argument(self):
        # "$" can't be kept by every launcher: its folder is refused ...
        self.agent = Agent(self.program, home=self.home)
        wait_for("listening on launch", lambda: listening(8765))
        self.assertFalse(os.path.exists(self.agent.autostart_entry))
        with open(f"{self.home}/agent.log") as f:
            self.assertIn('could not sync autostart registration: Desktop autostart can\'t start a program whose path '
                          'holds "$"; move the agent to another folder to start it with the PC.', f.read())
        self.agent.stop()
        wait_for("the agent's port to close", lambda: not listening(8765))

        # ... while "%" alone is started.
        program = os.path.join(self.home, "50% off", "quorvane-agent")
        os.rename(os.path.dirname(self.program), os.path.dirname(program))
        self.agent = Agent(program, home=self.home)
        wait_for("the autostart entry", lambda: os.path.exists(self.agent.autostart_entry))
        self.agent.stop()
        # The entry as GLib reads and starts it, with a stand-in at the program's path that
        # writes down the arguments it was started with.
        record = os.path.join(self.home, "started.txt")
        with open(program, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$0" "$@" > "{record}.new" && mv "{record}.new" "{record}"\n')
        launch(desktop_entry(self.agent.autostart_entry))
        with open(record) as f:
            self.assertEqual(f.read().splitlines(), [program, "--autostart"])

        generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"
        if os.path.exists(generator):
            units = tempfile.mkdtemp(prefix="quorvane-units-")
            dirs = [os.path.join(units, d) for d in ("normal", "early", "late")]
            for d in dirs:
                os.makedirs(d)
            subprocess.run([generator, *dirs], check=True, timeout=10,
                           env=dict(os.environ, XDG_CONFIG_HOME=f"{self.home}/.config", XDG_CONFIG_DIRS="/nonexistent"))
            made = [f for d in dirs for f in os.listdir(d) if f.endswith(".service")]
            shutil.rmtree(units)
            self.assertEqual(made, ["app-com.quorfen.quorvane.agent@autostart.service"])


class WithoutATrayHost(unittest.TestCase):
    """A desktop with no StatusNotifier host (GNOME without an extension, a bare X session):
    the agent never leaves the user without a window."""

    def setUp(self):
        wait_for("an empty desktop", lambda: not desktop.agent_windows() and not desktop.tray_items()
                 and not listening(8765))
        self.watcher = next(p for p in desktop.helpers if p.args == ["status-notifier-watcher"])
        self.watcher.terminate()
        self.watcher.wait(5)
        wait_for("no tray watcher", lambda: not desktop._bus_has("org.kde.StatusNotifierWatcher"))
        self.agent = None

    def tearDown(self):
        if self.agent:
            self.agent.stop()
            self.agent.remove()
        desktop.helpers[desktop.helpers.index(self.watcher)] = subprocess.Popen(
            ["status-notifier-watcher"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the tray watcher", lambda: desktop._bus_has("org.kde.StatusNotifierWatcher"))

    def test_autostart_starts_minimised_and_closing_minimises(self):
        # Without HOSTNAME (shells keep it to themselves) the PC is called by its host name.
        with environment_without("HOSTNAME", "COMPUTERNAME"):
            self.agent = Agent(AGENT, "--autostart")
        window = wait_for("the window", lambda: agent_window(viewable=True))
        self.assertEqual(window.get_wm_hints().initial_state, Xutil.IconicState, "not mapped minimised")
        wait_for("listening on launch", lambda: listening(8765))
        with WaitingPhone("Phone") as phone:
            wait_for("the handshake's answer", lambda: phone.ack)
        self.assertEqual(phone.ack["payload"]["deviceName"], socket.gethostname())

        for _ in range(2):
            with IconifyRequests() as requests:
                desktop.request_close(window)
                requests.wait_for(window)
            self.assertEqual(window.get_attributes().map_state, X.IsViewable, "closing hid the window")
        self.assertIsNone(self.agent.process.poll(), "closing must not end the agent")
        self.assertTrue(listening(8765))
        with open(f"{self.agent.home}/agent.log") as f:
            told = [line for line in f if "no tray shows the agent's icon" in line]
        self.assertEqual(told, ["WARN app_lib: no tray shows the agent's icon (no StatusNotifier host took it): the "
                                "window is minimised instead of hidden, on closing and on a start with --autostart\n"])

    def test_a_plain_start_shows_the_window_in_front(self):
        self.agent = Agent(AGENT)
        window = wait_for("the window", lambda: agent_window(viewable=True))
        hints = window.get_wm_hints()
        self.assertNotEqual(hints.initial_state if hints else Xutil.NormalState, Xutil.IconicState)


def agent_window(viewable=False):
    """The agent's main window: the largest one with its title (with no tray host, the
    tray's stand-in icon has that title too)."""
    windows = [w for w in desktop.agent_windows()
               if not viewable or w.get_attributes().map_state == X.IsViewable]
    if not windows:
        return None
    return max(windows, key=lambda w: w.get_geometry().width * w.get_geometry().height)


def desktop_entry(path):
    """An entry as GLib reads it: GLib refuses an entry whose program it can't find."""
    try:
        return Gio.DesktopAppInfo.new_from_filename(path)
    except TypeError:  # the constructor answered NULL
        raise AssertionError(f"GLib refuses the entry {path}") from None


def launch(info):
    """Starts an entry the way the desktop's launchers do, and waits for the program to end."""
    started = []
    info.launch_uris_as_manager([], Gio.AppLaunchContext(), GLib.SpawnFlags.DO_NOT_REAP_CHILD, None, None,
                                lambda _info, pid, _data: started.append(pid), None)
    os.waitpid(started[0], 0)


@contextlib.contextmanager
def environment_without(*names):
    """For the programs started inside the block: these variables unset."""
    kept = {n: os.environ.pop(n) for n in names if n in os.environ}
    try:
        yield
    finally:
        os.environ.update(kept)


class IconifyRequests:
    """Watches, from a connection of its own, the requests to minimise a window that the
    window manager would act on (ICCCM's WM_CHANGE_STATE to the root window)."""

    def __enter__(self):
        self.x = display.Display()
        self.x.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.x.sync()
        return self

    def __exit__(self, *exc):
        self.x.close()

    def wait_for(self, window, timeout=10.0):
        change_state = self.x.intern_atom("WM_CHANGE_STATE")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x.pending_events():
                e = self.x.next_event()
                if (e.type == X.ClientMessage and e.client_type == change_state and e.window.id == window.id
                        and e.data[1][0] == Xutil.IconicState):
                    return
            time.sleep(0.02)
        raise AssertionError("no request to minimise the window")

# Its verbs used here go through dbus-send; its "history" would need busctl (systemd), so the
# history is read with GLib (desktop.notification_history).
def dunstctl(*args):
    return subprocess.run(["dunstctl", *args], capture_output=True, text=True, timeout=10).stdout.strip()


class WaitingPhone:
    """A phone that asks to pair and waits for the answer until the block ends."""

    def __init__(self, name, device_id="phone-1"):
        self.name = name
        self.device_id = device_id
        self.done = threading.Event()
        self.error = None
        self.ack = None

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
                self.ack = ack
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
