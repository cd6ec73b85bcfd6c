#!/usr/bin/env python3
"""How long the Linux agent's window shows an empty dark window before the page paints.

Starts the GTK agent N times with a fresh home (a first start: no data files, so it
listens on launch, as a new user's agent does) and watches the X server: `mapped` is when the
window becomes viewable, `painted` when its pixels first show the page (a tenth of them
differ from the window's plain background and from black, which the page's glows and
cards do). The
figures are times since the process started, and their difference, the blank time. Not a
test: nothing checks the figures, which depend on the machine and its load.

Run (the agent listens and advertises, so inside a private network namespace):
  tests/tools/netns-run.sh dbus-run-session -- tests/tools/xvfb-run.sh \
      /usr/bin/python3 bench/window_paint.py AGENT [RUNS]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display

# The window's plain background (#09090c as the server's BGRx bytes), and black: what a
# just-mapped window holds before anything drew in it.
PLAIN = (bytes((12, 9, 9)), bytes((0, 0, 0)))


def find_window(x):
    """The agent's window: the largest one with its title (without a tray host, the tray's
    stand-in icon has that title too)."""
    found = []
    for w in x.screen().root.query_tree().children:
        try:
            if w.get_wm_name() == "Quorvane Agent":
                g = w.get_geometry()
                found.append((g.width * g.height, w))
        except Exception:
            pass
    return max(found, key=lambda f: f[0])[1] if found else None


def painted_share(w):
    g = w.get_geometry()
    raw = w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data
    sampled = range(0, len(raw), 4 * 16)  # every 16th pixel: quick enough to poll often
    plain = sum(1 for i in sampled if raw[i:i + 3] in PLAIN)
    return 1.0 - plain / len(sampled)


def one_run(agent):
    home = tempfile.mkdtemp(prefix="quorvane-paint-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_RUNTIME_DIR=f"{home}/run")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    x = display.Display()
    start = time.monotonic()
    process = subprocess.Popen([agent], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mapped = painted = None
    try:
        while time.monotonic() - start < 30:
            w = find_window(x)
            if w is not None:
                try:
                    viewable = w.get_attributes().map_state == X.IsViewable
                    if viewable and mapped is None:
                        mapped = time.monotonic() - start
                    if viewable and painted_share(w) > 0.1:
                        painted = time.monotonic() - start
                        break
                except Exception:
                    pass
            time.sleep(0.005)
    finally:
        process.terminate()
        process.wait(10)
        x.close()
        shutil.rmtree(home, ignore_errors=True)
    return mapped, painted


def main():
    agent = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    rows = [one_run(agent) for _ in range(runs)]
    for mapped, painted in rows:
        print(f"mapped {mapped:.3f} s  painted {painted:.3f} s  blank {painted - mapped:.3f} s")
    blanks = [p - m for m, p in rows]
    print(f"median: mapped {statistics.median(m for m, _ in rows):.3f} s, "
          f"painted {statistics.median(p for _, p in rows):.3f} s, blank {statistics.median(blanks):.3f} s")


if __name__ == "__main__":
    main()
