#!/usr/bin/env python3
"""Kavri as a user meets it: started as `make run` starts it, on a private X
display with a tray manager, driven from outside with the X tools (xdotool,
xclip, xwininfo), its database read with sqlite3 and its window compared with
a reference screenshot (ImageMagick).

    acceptance.py --top REPO --exe build/windows/cmd/kavri/kavri.exe --artefacts DIR \
        [--peer build/windows/cmd/kavri/kavri_peer_window.exe]

Each step waits for what it needs within a bound and says what it waited for
and what it saw; the first failing step ends the run with status 1 and leaves
its screenshot, the start-up log and Wine's output in the artefacts folder.
"""

import argparse
import glob
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

TITLE = "Kavri 0.2.0"
COPIED = "Kavri acceptance: the quick brown fox"


class StepFailed(Exception):
    pass


def say(msg):
    print(f"acceptance: {msg}", flush=True)


def wait_for(what, probe, timeout, interval=0.1):
    """Calls probe until it answers something true or timeout seconds pass;
    returns the answer, or fails the step with what was last seen."""
    end = time.monotonic() + timeout
    seen = None
    while True:
        seen = probe()
        if seen and not isinstance(seen, Seen):
            return seen
        if time.monotonic() >= end:
            raise StepFailed(f"waited {timeout:g} s for {what}; saw {seen.text if isinstance(seen, Seen) else seen!r}")
        time.sleep(interval)


class Seen:
    """A probe's negative answer that says what it saw instead."""

    def __init__(self, text):
        self.text = text

    def __bool__(self):
        return False


class World:
    def __init__(self, args):
        self.top = os.path.abspath(args.top)
        self.exe = os.path.abspath(args.exe)
        self.peer = os.path.abspath(args.peer) if args.peer else None
        self.times = {}
        self.notepad = None
        self.notepad_window = None
        self.artefacts = os.path.abspath(args.artefacts)
        cache = os.environ.get("KAVRI_CACHE") or os.path.join(
            os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "kavri")
        # A prefix of its own, never the one `make run` uses.
        self.prefix = os.path.join(cache, args.prefix_name)
        self.procs = []  # (name, Popen) ended by pid at the end, last first
        self.display = None
        self.kavri = None
        self.kavri_out = os.path.join(self.artefacts, "kavri-output.txt")
        self.env = dict(os.environ)
        # WINEPREFIX too: a Wine program the driver starts itself (notepad)
        # must run on Kavri's server, or Kavri's hotkeys never see its keys.
        self.env.update({"KAVRI_WINEPREFIX": self.prefix, "WINEPREFIX": self.prefix,
                         "NODRA_SCALE": "1", "KAVRI_EXE": self.exe})
        for k in ("KAVRI_WINE_SLOT", "KAVRI_WINE_DISPLAY_LIST", "APPDATA"):
            self.env.pop(k, None)

    # ---- processes ----

    def spawn(self, name, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        p = subprocess.Popen(argv, env=self.env, start_new_session=True, **kw)
        self.procs.append((name, p))
        return p

    def end_all(self):
        for name, p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                    p.wait(timeout=5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(p.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
        self.procs.clear()
        subprocess.run([os.path.join(self.top, "scripts", "wine-stop")], env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def x(self, *argv, check=False, timeout=10):
        r = subprocess.run(list(argv), env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise StepFailed(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.strip()}")
        return r

    # ---- what Kavri left ----

    def profile(self):
        users = [u for u in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*"))
                 if os.path.basename(u) != "Public"]
        if not users:
            raise StepFailed(f"no user profile in {self.prefix}")
        return users[0]

    def data_dir(self):
        return os.path.join(self.profile(), "AppData", "Roaming", "kavri")

    def startup_log(self):
        try:
            with open(os.path.join(self.data_dir(), "kavri-startup.log"), encoding="utf-8",
                      errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def newest_entry(self):
        db = os.path.join(self.data_dir(), "kavri.db")
        if not os.path.exists(db):
            return None
        try:
            con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=1)
            try:
                row = con.execute("SELECT content FROM clipboard_history ORDER BY id DESC LIMIT 1").fetchone()
                count = con.execute("SELECT count(*) FROM clipboard_history").fetchone()[0]
            finally:
                con.close()
        except sqlite3.Error as e:
            return Seen(f"database not readable: {e}")
        return (row[0] if row else None, count)

    def main_window(self, visible=True):
        argv = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", f"^{TITLE}$"]
        out = self.x(*argv).stdout.split()
        return out[0] if out else None

    def geometry(self, window):
        """A window's absolute position and size (its frame included)."""
        info = self.x("xwininfo", "-id", window).stdout
        g = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        try:
            return (int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"]), int(g["Width"]),
                    int(g["Height"]))
        except KeyError:
            raise StepFailed(f"xwininfo knows no window {window}")

    def click(self, window, x, y, repeat=1):
        """A left click at x, y of a window's own pixels (its frame included)."""
        self.x("xdotool", "mousemove", "--window", window, str(x), str(y), check=True)
        self.x("xdotool", "click", "--repeat", str(repeat), "--delay", "80", "1", check=True)

    def screenshot(self, name, window="root"):
        path = os.path.join(self.artefacts, name)
        self.x("import", "-window", window, path, timeout=20)
        return path


# ---- the steps ----

def step_world(w):
    """A prefix of its own, emptied of Kavri's data; a private display with a
    tray manager."""
    os.makedirs(w.artefacts, exist_ok=True)
    r = subprocess.run([os.path.join(w.top, "scripts", "wine-start")], env=w.env,
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise StepFailed(f"wine-start failed: {r.stderr.strip()}")
    data = w.data_dir()
    shutil.rmtree(data, ignore_errors=True)
    # The start-up log is written only into a folder that exists (the entry
    # does not make it): an empty one is what a user has after a first start.
    os.makedirs(data)
    w.end_all()  # the server goes; it starts again below on the private display

    fd_r, fd_w = os.pipe()
    xvfb = w.spawn("Xvfb", ["Xvfb", "-displayfd", str(fd_w), "-screen", "0", "1280x800x24",
                            "-nolisten", "tcp"], pass_fds=(fd_w,), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    os.close(fd_w)
    number = b""
    end = time.monotonic() + 10
    while not number.endswith(b"\n") and time.monotonic() < end:
        chunk = os.read(fd_r, 16)
        if not chunk:
            break
        number += chunk
    os.close(fd_r)
    if not number.strip():
        raise StepFailed(f"Xvfb gave no display number (status {xvfb.poll()})")
    w.display = ":" + number.decode().strip()
    w.env["DISPLAY"] = w.display
    # The server's services and desktop (the tray's home) on this display.
    w.env["KAVRI_SHARED_DISPLAY"] = "1"
    w.spawn("wmdocker", ["wmdocker"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    docker = wait_for("wmdocker's window", lambda: w.x("xdotool", "search", "--name", "^Docker$").stdout.split(), 10)[0]
    # wmdocker's tray is the icon window of its 1x1 main window: a window
    # manager maps it, Xvfb has none. Unmapped, a docked icon is unviewable and
    # a click on it lands on the root window.
    w.x("xdotool", "windowmap", docker, check=True)
    wait_for("wmdocker's window mapped",
             lambda: "IsViewable" in w.x("xwininfo", "-id", docker).stdout or Seen("unmapped"), 10)
    say(f"private display {w.display} with wmdocker; prefix {w.prefix}; data folder emptied")


def tray_icon(w):
    """The window Wine docked into wmdocker's, with its absolute position."""
    docker = w.x("xdotool", "search", "--name", "^Docker$").stdout.split()
    if not docker:
        return Seen("no Docker window")
    tree = w.x("xwininfo", "-children", "-id", docker[0]).stdout
    kids = [line.split()[0] for line in tree.splitlines() if line.strip().startswith("0x")]
    if not kids:
        return Seen("no child in wmdocker's window")
    info = w.x("xwininfo", "-id", kids[0]).stdout
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    x = int(fields["Absolute upper-left X"])
    y = int(fields["Absolute upper-left Y"])
    return (kids[0], x, y, int(fields["Width"]), int(fields["Height"]))


def step_start(w):
    """Kavri started as `make run` starts it: the first-instance line, the
    mapped window and the docked tray icon."""
    out = open(w.kavri_out, "w")
    w.kavri = w.spawn("kavri", [os.path.join(w.top, "scripts", "run-kavri")], stdout=out,
                      stderr=subprocess.STDOUT)
    t0 = time.monotonic()

    def first_line():
        if w.kavri.poll() is not None:
            raise StepFailed(f"Kavri ended with status {w.kavri.returncode} at start")
        log = w.startup_log()
        return "kavri: first instance" in log or Seen(f"start-up log {log[-200:]!r}")

    wait_for("the start-up log's first-instance line", first_line, 30)
    win = wait_for(f'a mapped window named "{TITLE}"', lambda: w.main_window() or Seen("none"), 30)
    mapped = time.monotonic() - t0
    icon = wait_for("the tray icon docked in wmdocker", lambda: tray_icon(w), 30)
    w.times = {"mapped": mapped, "docked": time.monotonic() - t0}
    say(f"started: window {win} mapped after {mapped:.1f} s, tray icon {icon[0]} "
        f"{icon[3]}x{icon[4]} at {icon[1]},{icon[2]} after {time.monotonic() - t0:.1f} s")


# Where things are, in a window's own pixels (Wine's frame included, as
# `import -window` saves it and `xdotool mousemove --window` takes them) at
# NODRA_SCALE=1. Wine draws the frame itself (there is no window manager):
# the client area starts FRAME_LEFT, FRAME_TOP into the window, and the
# caption's close button sits CLOSE_FROM_RIGHT from its right edge.
FRAME_LEFT, FRAME_TOP = 4, 23
CLOSE_FROM_RIGHT, CLOSE_Y = 13, 12
# The history page: the Settings button ends the search row (8 px padding,
# a 32 px row); a click 28 px in from the right hits it whatever its label.
SETTINGS_FROM_RIGHT, SETTINGS_Y = 28 + FRAME_LEFT, FRAME_TOP + 8 + 16
# The search field fills the same row from its left.
SEARCH_X = FRAME_LEFT + 100
# The settings page: the language select's trigger and the second row of
# its open list ("English"), and the band of the first heading.
LANGUAGE_Y = FRAME_TOP + 134
ENGLISH_Y = FRAME_TOP + 207
HEADING = (FRAME_LEFT + 20, FRAME_TOP + 20, 300, 32)  # x, y, width, height
SETTINGS_TITLES = "^(设置|Settings)$"


def settings_window(w):
    out = w.x("xdotool", "search", "--onlyvisible", "--name", SETTINGS_TITLES).stdout.split()
    return out[0] if out else None


def crop_differs(w, a, b, box):
    """How many pixels of box differ between two screenshots."""
    x, y, width, height = box
    r = w.x("compare", "-metric", "AE", "-fuzz", "10%", f"{a}[{width}x{height}+{x}+{y}]",
            f"{b}[{width}x{height}+{x}+{y}]", "null:")
    try:
        return int(float(r.stderr.split()[0]))
    except (IndexError, ValueError):
        raise StepFailed(f"compare could not read {a} and {b}: {r.stderr.strip()}")


def band_has_ink(w, shot, box):
    """Whether a band of a screenshot holds more than one colour (a page's
    text drawn there), not an undrawn window's single fill."""
    x, y, width, height = box
    r = w.x("convert", f"{shot}[{width}x{height}+{x}+{y}]", "-format", "%[fx:standard_deviation]", "info:")
    try:
        return float(r.stdout.strip()) > 0.01
    except ValueError:
        raise StepFailed(f"convert could not read {shot}: {r.stderr.strip()}")


def settled_page(w, win, name, box):
    """Waits until a newly mapped window shows its page: ink in box and two
    screenshots in a row alike. Until its first frame is presented, the X
    server shows whatever lay beneath it, or black; a click then would be
    taken against a page the pointer never saw."""
    last = [None]

    def probe():
        shot = w.screenshot(f"{name}-{'a' if last[0] is None or last[0].endswith('-b.png') else 'b'}.png", win)
        previous, last[0] = last[0], shot
        if not band_has_ink(w, shot, box):
            return Seen("no page drawn yet")
        if previous is None or crop_differs(w, previous, shot, (0, 0, *w.geometry(win)[2:])) > 0:
            return Seen("the page still changing")
        return shot

    return wait_for(f"the {name} page drawn", probe, 20, interval=0.2)


def language_setting(w):
    db = os.path.join(w.data_dir(), "kavri.db")
    try:
        con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=1)
        try:
            row = con.execute("SELECT value FROM settings WHERE key = 'app.language'").fetchone()
        finally:
            con.close()
    except sqlite3.Error as e:
        return Seen(f"database not readable: {e}")
    return row[0] if row else None


def step_settings(w):
    """The Settings button opens the settings window; choosing English in
    the language select stores it and switches the texts; the close button
    closes the window and the main window shows again."""
    main = w.main_window()
    _, _, width, _ = w.geometry(main)
    w.click(main, width - SETTINGS_FROM_RIGHT, SETTINGS_Y)
    win = wait_for("the settings window mapped", lambda: settings_window(w) or Seen("none"), 10)
    _, _, width, _ = w.geometry(win)
    before = settled_page(w, win, "settings", HEADING)
    w.click(win, width // 2, LANGUAGE_Y)
    # The list opens below the trigger; its rows are drawn once it is there.
    wait_for("the language list open",
             lambda: crop_differs(w, before, w.screenshot("settings-list.png", win),
                                  (FRAME_LEFT + 24, ENGLISH_Y - 10, 200, 20)) > 20 or Seen("no list"), 10)
    w.click(win, width // 2, ENGLISH_Y)
    wait_for('app.language stored as "en"',
             lambda: (lambda v: v == "en" or Seen(f"app.language {v!r}"))(language_setting(w)), 10)
    wait_for("the settings texts switched",
             lambda: crop_differs(w, before, w.screenshot("settings-en.png", win), HEADING) > 100
             or Seen("the first heading unchanged"), 10)
    w.click(win, width - CLOSE_FROM_RIGHT, CLOSE_Y)
    wait_for("the settings window closed", lambda: settings_window(w) is None or Seen("still mapped"), 10)
    wait_for("the main window shown", lambda: w.main_window() or Seen("unmapped"), 10)
    say('settings: English chosen, app.language is "en", the texts switched, the window closed')


def set_clipboard(w, text):
    """Owns the X clipboard with text (xclip serves it until it ends)."""
    xclip = w.spawn("xclip", ["xclip", "-quiet", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xclip.stdin.write(text.encode())
    xclip.stdin.close()


# Where the history window's list rows are, in the window's own pixels
# (frame included, as `import -window` saves it) at NODRA_SCALE=1: the text
# of row i lies in the band ROW_TEXT_X..+ROW_TEXT_W, ROW_TOP + i * ROW_PITCH
# .. +ROW_TEXT_H, left of the row's action icons.
ROW_TEXT_X, ROW_TEXT_W = 20, 580
ROW_TOP, ROW_PITCH, ROW_TEXT_H = 120, 56, 40
UNRELATED = "Kavri acceptance: an unrelated line"
OTHER = "Kavri acceptance: another text on the clipboard"


def row_shows_text(w, shot, i):
    """Whether row i of the list has ink in its text band."""
    r = w.x("convert", shot, "-crop", f"{ROW_TEXT_W}x{ROW_TEXT_H}+{ROW_TEXT_X}+{ROW_TOP + i * ROW_PITCH}",
            "-colorspace", "Gray", "-format", "%[fx:minima]", "info:")
    try:
        return float(r.stdout.strip()) < 0.5
    except ValueError:
        raise StepFailed(f"convert could not read {shot}: {r.stderr.strip()}")


def rows_shown(w):
    """The list rows with text, from a fresh screenshot of the main window."""
    win = w.main_window()
    if not win:
        return None
    shot = w.screenshot("rows.png", win)
    return [row_shows_text(w, shot, i) for i in range(3)]


def copy_and_wait(w, text):
    set_clipboard(w, text)

    def captured():
        e = w.newest_entry()
        return (e and not isinstance(e, Seen) and e[0] == text) or Seen(f"newest entry {e!r}")

    return wait_for(f"{text!r} as the newest entry", captured, 10)


def step_copy(w):
    """Texts put on the Linux clipboard become the newest entries and the
    list's rows."""
    before = w.newest_entry()
    copy_and_wait(w, UNRELATED)
    copy_and_wait(w, COPIED)
    wait_for("two list rows shown", lambda: (rows_shown(w) or [None])[:3] == [True, True, False]
             or Seen(f"rows with text {rows_shown(w)}"), 10)
    say(f"captured: {COPIED!r} is the newest entry, after {UNRELATED!r} (before: {before!r}); two rows shown")


def step_search(w):
    """Typing into the search field leaves only the matching row once the
    search settles."""
    # The field has the focus at the start, but the Settings button took it
    # when it was clicked: a click puts it back, as a user would.
    w.click(w.main_window(), SEARCH_X, SETTINGS_Y)
    w.x("xdotool", "type", "--delay", "50", "quick brown", check=True)
    wait_for("only the matching row", lambda: (rows_shown(w) or [None])[:2] == [True, False]
             or Seen(f"rows with text {rows_shown(w)}"), 10)
    say("search: \"quick brown\" leaves one row")


# The history window after the search, against its reference in English,
# with the time column of the first row masked (x, y, width, height).
REFERENCE = os.path.join("cmd", "kavri", "acceptance", "history-en.png")
TIME_MASK = (FRAME_LEFT + 128, FRAME_TOP + 96, 104, 18)
MAX_DIFFERENT = 0.01  # of the pixels


def masked(w, shot, name):
    x, y, width, height = TIME_MASK
    out = os.path.join(w.artefacts, name)
    w.x("convert", shot, "-fill", "black", "-draw", f"rectangle {x},{y} {x + width - 1},{y + height - 1}", out,
        check=True)
    return out


def step_screenshot(w):
    """The history window after the search matches its reference in English
    (time column masked): at most 1 % of the pixels differ."""
    win = w.main_window()
    shot = w.screenshot("history-en.png", win)
    reference = os.path.join(w.top, REFERENCE)
    if os.environ.get("KAVRI_UPDATE_REFERENCE") == "1":
        shutil.copyfile(shot, reference)
        say(f"screenshot: {REFERENCE} rewritten from this run (KAVRI_UPDATE_REFERENCE=1)")
        return
    if not os.path.exists(reference):
        raise StepFailed(f"no reference {REFERENCE} (KAVRI_UPDATE_REFERENCE=1 writes it)")
    got, want = masked(w, shot, "history-en-masked.png"), masked(w, reference, "reference-masked.png")
    size = w.x("identify", "-format", "%w %h", got, check=True).stdout.split()
    wsize = w.x("identify", "-format", "%w %h", want, check=True).stdout.split()
    if size != wsize:
        raise StepFailed(f"the window is {'x'.join(size)}, the reference {'x'.join(wsize)}")
    r = w.x("compare", "-metric", "AE", "-fuzz", "10%", got, want, os.path.join(w.artefacts, "history-en-diff.png"))
    try:
        different = int(float(r.stderr.split()[0]))
    except (IndexError, ValueError):
        raise StepFailed(f"compare could not read the screenshots: {r.stderr.strip()}")
    total = int(size[0]) * int(size[1])
    if different > MAX_DIFFERENT * total:
        raise StepFailed(f"{different} of {total} pixels differ from {REFERENCE} (at most {MAX_DIFFERENT:.0%}); "
                         "see history-en-diff.png")
    say(f"screenshot: {different} of {total} pixels differ from the reference ({different / total:.2%})")


def step_activate(w):
    """A double-click on the row pastes it back: the clipboard holds the
    entry, the window hides, and Kavri's own write is not captured."""
    copy_and_wait(w, OTHER)
    count = w.newest_entry()[1]
    win = w.main_window()
    w.x("xdotool", "mousemove", "--window", win, str(ROW_TEXT_X + 200), str(ROW_TOP + 20), check=True)
    w.x("xdotool", "click", "--repeat", "2", "--delay", "80", "1", check=True)

    def pasted():
        got = w.x("xclip", "-o", "-selection", "clipboard").stdout
        return got == COPIED or Seen(f"clipboard {got!r}")

    wait_for("the entry's text on the clipboard", pasted, 5)
    wait_for("the main window unmapped", lambda: w.main_window() is None or Seen("still mapped"), 5)
    e = w.newest_entry()
    if e[1] != count:
        raise StepFailed(f"the store went from {count} to {e[1]} entries: Kavri's own write was captured")
    say(f"activate: the clipboard holds the entry, the window hid, still {count} entries")


def step_autopaste(w):
    """Brought up over notepad by the hotkey, Enter pastes the entry into
    notepad and hides the window."""
    w.notepad = w.spawn("notepad", ["wine", "notepad"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    nid = wait_for("notepad's window",
                   lambda: w.x("xdotool", "search", "--onlyvisible", "--name", "Notepad").stdout.split()
                   or Seen("none"), 10)[0]
    # Away from wmdocker's corner, where notepad opens.
    w.x("xdotool", "windowmove", nid, "400", "300", check=True)
    w.x("xdotool", "windowfocus", nid, check=True)
    wait_for("notepad focused", lambda: w.x("xdotool", "getwindowfocus").stdout.strip() == nid
             or Seen("another window has the focus"), 10)
    # Wine grabs no keys: the hotkey reaches Kavri through notepad's key event.
    w.x("xdotool", "key", "alt+c", check=True)
    win = wait_for("the main window mapped by Alt+C", lambda: w.main_window() or Seen("unmapped"), 10)
    wait_for("the main window focused", lambda: w.x("xdotool", "getwindowfocus").stdout.strip() == win
             or Seen("another window has the focus"), 10)
    w.x("xdotool", "key", "Return", check=True)
    wait_for("the main window unmapped", lambda: w.main_window() is None or Seen("still mapped"), 5)

    def in_notepad():
        w.x("xdotool", "windowfocus", nid)
        w.x("xdotool", "key", "--window", nid, "ctrl+a", "ctrl+c")
        got = w.x("xclip", "-o", "-selection", "clipboard").stdout
        return COPIED in got or Seen(f"notepad holds {got!r}")

    wait_for("the entry's text in notepad", in_notepad, 5, interval=0.5)
    w.notepad_window = nid
    say("auto-paste: Enter pasted the entry into notepad and the window hid")


def step_hotkey(w):
    """Alt+C maps the main window again (pressed in notepad, which has the
    focus: Wine grabs no keys)."""
    nid = w.notepad_window
    w.x("xdotool", "windowfocus", nid, check=True)
    w.x("xdotool", "key", "alt+c", check=True)
    win = wait_for("the main window mapped again after Alt+C", lambda: w.main_window() or Seen("unmapped"), 10)
    os.killpg(w.notepad.pid, signal.SIGTERM)
    w.notepad.wait(timeout=10)
    wait_for("notepad's window gone",
             lambda: not w.x("xdotool", "search", "--onlyvisible", "--name", "Notepad").stdout.split()
             or Seen("still shown"), 10)
    say(f"hotkey: Alt+C in notepad mapped {win} again")


def step_quit(w):
    """The tray menu's last row quits; the start-up log ends with the clean
    exit line."""
    icon = tray_icon(w)
    if not icon:
        raise StepFailed(f"no tray icon: {icon.text}")
    _, x, y, width, height = icon
    before = viewable_windows(w)
    w.x("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), check=True)
    w.x("xdotool", "click", "3", check=True)
    menu = wait_for("the tray menu", lambda: (viewable_windows(w) - before) or Seen("no new window"), 10)
    # With no row chosen, Up goes to the menu's last row.
    w.x("xdotool", "key", "Up", "Return", check=True)
    try:
        w.kavri.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise StepFailed("Kavri still runs 10 s after the tray's last row")
    last = w.startup_log().rstrip("\n").splitlines()[-1:] or [""]
    if w.kavri.returncode != 0 or "=== kavri exited cleanly ===" not in last[0]:
        raise StepFailed(f"Kavri ended with status {w.kavri.returncode}; the log's last line {last[0]!r}")
    say(f"quit: the menu {sorted(menu)} chose its last row; status 0, the log ends with {last[0]!r}")


def viewable_windows(w):
    """The mapped top-level windows of the display."""
    tree = w.x("xwininfo", "-root", "-children").stdout
    ids = [line.split()[0] for line in tree.splitlines() if line.strip().startswith("0x")]
    return {i for i in ids if "IsViewable" in w.x("xwininfo", "-id", i).stdout}


def step_peer(w):
    """The yardstick: a bare Win32 window started the same way, until it is
    mapped."""
    if not w.peer:
        say("peer: no --peer program given; skipped")
        return
    env = dict(w.env, KAVRI_EXE=w.peer)
    t0 = time.monotonic()
    p = subprocess.Popen([os.path.join(w.top, "scripts", "run-kavri")], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    w.procs.append(("peer", p))
    wait_for('the peer\'s window "Kavri peer window" mapped',
             lambda: w.x("xdotool", "search", "--onlyvisible", "--name", "^Kavri peer window$").stdout.split()
             or Seen("none"), 30)
    peer = time.monotonic() - t0
    # Ended at once: its window covers the tray manager's corner.
    os.killpg(p.pid, signal.SIGTERM)
    p.wait(timeout=10)
    say(f"start times: Kavri's window mapped {w.times['mapped']:.1f} s, tray icon docked "
        f"{w.times['docked']:.1f} s; the bare Win32 window mapped {peer:.1f} s")


STEPS = [step_world, step_start, step_settings, step_copy, step_search, step_screenshot, step_activate, step_autopaste, step_hotkey,
         step_quit, step_peer]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--top", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--artefacts", required=True)
    ap.add_argument("--peer", help="the bare Win32 window program whose start is measured beside Kavri's")
    ap.add_argument("--prefix-name", default="wine-acceptance",
                    help="the Wine prefix's folder in Kavri's cache folder (default wine-acceptance)")
    args = ap.parse_args()
    w = World(args)
    failed = None
    try:
        for step in STEPS:
            name = step.__name__[len("step_"):]
            say(f"step {name}: {step.__doc__.split(chr(10))[0]}")
            try:
                step(w)
            except StepFailed as e:
                failed = f"step {name} failed: {e}"
                break
    finally:
        if failed:
            say(failed)
            try:
                if w.display:
                    say(f"kept {w.screenshot('failed-step.png')}")
            except Exception as e:  # the artefacts must not hide the failure
                say(f"no screenshot: {e}")
            log = w.startup_log()
            with open(os.path.join(w.artefacts, "kavri-startup.log"), "w") as f:
                f.write(log)
        w.end_all()
    if failed:
        return 1
    say("all steps passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
