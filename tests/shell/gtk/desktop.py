"""A private Linux desktop for the agent's window tests, and the ways to look at it.

Runs inside `dbus-run-session` and `xvfb-run` (and a private network namespace): starts a
StatusNotifierItem watcher and a notification server on that session bus, and gives the
tests the window (X11 through python3-xlib), the tray (D-Bus through gdbus), the
notification history (GLib's D-Bus client), the page (WebKitWebDriver over loopback) and
the agent's files (a fresh home per agent)."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

import gi
from Xlib import X, Xatom, display, protocol

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def wait_for(what, check, timeout=45.0, interval=0.05):
    """The first true value of `check()`. A check that raises is asked again: on a slow
    machine the thing may still be half made (an empty answer, a window going away under
    the query). At the deadline the failure names what was awaited, and the last error."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = check()
            if value:
                return value
        except Exception as e:  # noqa: BLE001 - reported at the deadline
            last_error = e
        if time.monotonic() > deadline:
            detail = f" (last try: {type(last_error).__name__}: {last_error})" if last_error else ""
            raise AssertionError(f"timed out waiting for {what}{detail}") from last_error
        time.sleep(interval)


class Desktop:
    def __init__(self):
        self.helpers = []
        # The helpers' own output is kept to explain a failure (see `explain`).
        self.logs = tempfile.mkdtemp(prefix="quorvane-desktop-")
        self.helpers.append(subprocess.Popen(["status-notifier-watcher"], stdout=subprocess.DEVNULL,
                                             stderr=open(f"{self.logs}/watcher.log", "w")))
        wait_for("the tray watcher", lambda: self._bus_has("org.kde.StatusNotifierWatcher"))
        self.helpers.append(subprocess.Popen(["dunst"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for("the notification server", lambda: self._bus_has("org.freedesktop.Notifications"))
        self.x = display.Display()

    def close(self):
        self.x.close()
        for p in self.helpers:
            p.terminate()
            p.wait(5)
        shutil.rmtree(self.logs, ignore_errors=True)

    def explain(self, agent):
        """What the tray watcher and the agent printed: the story behind a failed wait."""
        parts = []
        for title, path in (("tray watcher", f"{self.logs}/watcher.log"), ("agent", f"{agent.home}/agent.log")):
            try:
                with open(path, errors="replace") as f:
                    parts.append(f"--- {title} ---\n{f.read()[-6000:]}")
            except OSError as e:
                parts.append(f"--- {title}: {e}")
        return "\n".join(parts)

    @staticmethod
    def _bus_has(name):
        out = gdbus("call", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                    "--method", "org.freedesktop.DBus.ListNames", check=False)
        return f"'{name}'" in out

    # ---- the window -------------------------------------------------------------------
    def agent_windows(self):
        """Top-level X windows titled "Quorvane Agent"."""
        found = []
        for w in self.x.screen().root.query_tree().children:
            try:
                if w.get_wm_name() == "Quorvane Agent":
                    found.append(w)
            except Exception:
                pass
        return found

    def visible_window(self, title):
        """A shown top-level window with that title, or None."""
        for w in self.x.screen().root.query_tree().children:
            try:
                if w.get_wm_name() == title and w.get_attributes().map_state == X.IsViewable:
                    return w
            except Exception:
                pass
        return None

    def focused_title(self):
        """The title of the top-level window that has the keyboard focus."""
        w = self.x.get_input_focus().focus
        root = self.x.screen().root
        while isinstance(w, type(root)) and w.id != root.id:
            try:
                name = w.get_wm_name()
                if name:
                    return name
                w = w.query_tree().parent
            except Exception:
                return None
        return None

    def window_visible(self):
        return any(w.get_attributes().map_state == X.IsViewable for w in self.agent_windows())

    def main_window(self):
        """The agent's window; it exists on the X server once it has been shown."""
        return wait_for("the agent's window", lambda: (self.agent_windows() or [None])[0])

    def request_close(self, window):
        """What a window manager sends for the close button or Alt+F4."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.x.flush()

    def drop_files(self, target, paths):
        """Drops `paths` on the middle of `target` as another program's drag would (XDND)."""
        XdndDrop(self.x, target, paths).run()

    # ---- the tray -----------------------------------------------------------------------
    def tray_items(self):
        out = gdbus("call", "--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                    "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                    "RegisteredStatusNotifierItems", check=False)
        return re.findall(r"'([^']+)'", out)

    def tray(self, agent=None, index=0):
        try:
            items = wait_for("a tray icon", lambda: self.tray_items())
        except AssertionError as e:
            raise AssertionError(f"{e}\n{self.explain(agent)}" if agent else str(e)) from None
        return TrayItem(items[index])


class TrayItem:
    def __init__(self, registered):
        slash = registered.find("/")
        if slash >= 0:
            self.service, self.path = registered[:slash], registered[slash:]
        else:
            # Watchers that keep only the bus name: the item's object is found by its interface.
            self.service = registered
            tree = gdbus("introspect", "--dest", registered, "--object-path", "/", "--recurse")
            node = None
            for line in tree.splitlines():
                found = re.match(r"\s*node (\S+) \{", line)
                if found:
                    node = found.group(1)
                elif "interface org.kde.StatusNotifierItem " in line:
                    self.path = node
                    break
            else:
                raise AssertionError(f"{registered} shows no StatusNotifierItem")

    def prop(self, name):
        return gdbus("call", "--dest", self.service, "--object-path", self.path, "--method",
                     "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name)

    def call(self, method, *args):
        return gdbus("call", "--dest", self.service, "--object-path", self.path, "--method",
                     f"org.kde.StatusNotifierItem.{method}", "--", *args)

    def menu(self):
        """[(id, label, enabled)] of the menu's top level, in order."""
        menu_path = re.search(r"objectpath '([^']+)'", self.prop("Menu")).group(1)
        self.menu_path = menu_path
        layout = gdbus("call", "--dest", self.service, "--object-path", menu_path, "--method",
                       "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        items = []
        for m in re.finditer(r"<\((\d+), \{([^}]*)\}, @av \[\]\)>", layout):
            props = m.group(2)
            label = re.search(r"'label': <'([^']*)'>", props)
            enabled = "'enabled': <false>" not in props
            visible = "'visible': <false>" not in props
            if label and visible:
                items.append((int(m.group(1)), label.group(1), enabled))
        return items

    def click(self, label):
        for item_id, text, _ in self.menu():
            if text == label:
                # "Quit" may end the agent before it replies: the outcome is checked by the caller.
                gdbus("call", "--dest", self.service, "--object-path", self.menu_path, "--method",
                      "com.canonical.dbusmenu.Event", "--", str(item_id), "clicked", "<0>", "0", check=False)
                return
        raise AssertionError(f"no menu item {label!r}")


def gdbus(*args, check=True):
    r = subprocess.run(["gdbus", *args[:1], "--session", *args[1:]], capture_output=True, text=True, timeout=10)
    if check and r.returncode != 0:
        raise AssertionError(f"gdbus {' '.join(args)}: {r.stderr}")
    return r.stdout


def notification_history():
    """The notifications the server keeps after they close, newest first, as
    [{"summary": ..., "body": ..., ...}]. Asked through GLib's D-Bus client, which also reads
    the typed answer: `dunstctl history` needs busctl, which only comes with systemd."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.dunstproject.cmd0",
                          "NotificationListHistory", None, GLib.VariantType.new("(aa{sv})"),
                          Gio.DBusCallFlags.NONE, 10000, None)
    return reply.unpack()[0]


class XdndDrop:
    """The source side of the X drag-and-drop protocol, for one drop of file URIs."""

    def __init__(self, x, target, paths):
        self.x = x
        self.target = target
        self.data = "".join("file://" + urllib.request.pathname2url(p) + "\r\n" for p in paths).encode()
        self.source = x.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.atom = x.intern_atom

    def send(self, name, values):
        event = protocol.event.ClientMessage(window=self.target, client_type=self.atom(name),
                                             data=(32, (values + [0] * 5)[:5]))
        self.target.send_event(event)
        self.x.flush()

    def next_event(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.x.pending_events():
                return self.x.next_event()
            time.sleep(0.01)
        raise AssertionError("no answer from the drop target")

    def run(self):
        uri_list = self.atom("text/uri-list")
        self.source.set_selection_owner(self.atom("XdndSelection"), X.CurrentTime)
        geometry = self.target.get_geometry()
        origin = self.target.translate_coords(self.x.screen().root, 0, 0)
        x = -origin.x + geometry.width // 2
        y = -origin.y + geometry.height // 2
        self.send("XdndEnter", [self.source.id, 5 << 24, uri_list])
        self.send("XdndPosition", [self.source.id, 0, (x << 16) | y, X.CurrentTime, self.atom("XdndActionCopy")])
        while True:
            e = self.next_event()
            if e.type == X.ClientMessage and e.client_type == self.atom("XdndStatus"):
                if not e.data[1][1] & 1:
                    raise AssertionError("the window refused the drag")
                break
        self.send("XdndDrop", [self.source.id, 0, X.CurrentTime])
        while True:
            e = self.next_event()
            if e.type == X.SelectionRequest:
                e.requestor.change_property(e.property, e.target, 8, self.data)
                notify = protocol.event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                        target=e.target, property=e.property)
                e.requestor.send_event(notify)
                self.x.flush()
            elif e.type == X.ClientMessage and e.client_type == self.atom("XdndFinished"):
                return


class Agent:
    """One agent process with a home of its own."""

    def __init__(self, binary, *args, home=None):
        self.home = home or tempfile.mkdtemp(prefix="quorvane-gtk-")
        # The indicator library's debug lines say whether it registered with the tray watcher or
        # fell back, should a tray test fail.
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=f"{self.home}/.config",
                        XDG_DATA_HOME=f"{self.home}/.local/share", XDG_RUNTIME_DIR=f"{self.home}/run",
                        G_MESSAGES_DEBUG="libayatana-appindicator")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        self.process = None
        if binary:
            with open(f"{self.home}/agent.log", "w") as log:
                self.process = subprocess.Popen([binary, *args], env=self.env, stderr=log)

    @property
    def data_dir(self):
        return f"{self.home}/.local/share/com.quorfen.quorvane.agent"

    @property
    def autostart_entry(self):
        return f"{self.home}/.config/autostart/com.quorfen.quorvane.agent.desktop"

    def wait_exit(self, timeout=10):
        return self.process.wait(timeout)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(5)

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)


def ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split()[2] == "Z"
    except FileNotFoundError:
        return True


def listening(port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


class WebDriver:
    """The few WebDriver calls the tests need, over plain HTTP."""

    def __init__(self, binary, args, env):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("WebKitWebDriver", lambda: listening(self.port))
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        self.session = self.request("POST", "/session", caps)["sessionId"]
        # The program the driver started: ended with the session, or by us if it lingers.
        with open(f"/proc/{self.driver.pid}/task/{self.driver.pid}/children") as f:
            self.browsers = [int(p) for p in f.read().split()]

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read())["value"]

    def script(self, source, *args, asynchronous=False):
        kind = "async" if asynchronous else "sync"
        return self.request("POST", f"/session/{self.session}/execute/{kind}", {"script": source, "args": list(args)})

    def quit(self):
        try:
            self.request("DELETE", f"/session/{self.session}")
        except Exception:
            pass
        for pid in self.browsers:
            try:
                wait_for("the driven program to end", lambda: ended(pid), timeout=5)
            except AssertionError:
                os.kill(pid, signal.SIGKILL)
        self.driver.send_signal(signal.SIGTERM)
        self.driver.wait(10)
