#!/usr/bin/env python3
"""The input loop of monkey-window.sh, which starts Xvfb and passes its display here.

Starts the window program, sends it random input through xdotool, closes the GTK dialogs that
the input opens, starts the program again after a clean quit and keeps what it needs to replay
any other end or sanitizer report. Standard library only.
"""

import argparse
import collections
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

# Lines on standard error that are a finding even while the program still runs.
REPORT = re.compile(
    r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer"
    r"|Assertion .* failed|terminate called|X Error of failed request|Xlib: ")
LIBRARY_FRAME = re.compile(r" (nptl|stdlib|assert|\.\./sysdeps)/|libasan|libubsan|sanitizer_common|libc\.so")
LAST_ACTIONS = 50

# Keys: the editor's shortcuts, the keys that its fields, tree and modals take, and plain text.
SHORTCUTS = ["ctrl+z", "ctrl+y", "ctrl+shift+z", "ctrl+s", "ctrl+shift+s", "ctrl+n", "ctrl+o",
             "ctrl+a", "ctrl+c", "ctrl+v", "ctrl+x", "ctrl+q", "ctrl+w"]
KEYS = ["Delete", "Escape", "Return", "KP_Enter", "Tab", "shift+Tab", "F2", "BackSpace", "space",
        "Up", "Down", "Left", "Right", "Home", "End", "Page_Up", "Page_Down", "F1", "F3", "F5",
        "minus", "period", "plus", "shift+Delete", "alt+f", "alt+e"]
# The menu bar: the middle of each title and how many items its menu holds.
MENUS = [(23, 9), (63, 3), (107, 1), (164, 2), (228, 2)]
# File > New (and Ctrl+N) leave an empty document that little input can do anything with, so
# they come a quarter as often as the others.
NEW_ITEM = MENUS[0][0], 0
LETTERS = list("abcdefghijklmnopqrstuvwxyz0123456789")
TEXTS = ["1e400", "-1e400", "1e-400", "nan", "inf", "-inf", "0", "-0", "1e308", "-1e308",
         "0.000001", "-0.785398", "123456789012345678901234567890", "1e39", "5e-324", "-1",
         "base_link", "arm", "x", "  ", "link with spaces", "\u00fcml\u00e4ut", "a" * 80]


class Monkey:
    def __init__(self, opts):
        self.o = opts
        self.out = Path(opts.out)
        self.display = opts.display
        self.env = dict(os.environ, DISPLAY=self.display)
        self.start = time.monotonic()
        self.deadline = self.start + opts.seconds
        self.proc = None
        self.err_path = None
        self.err_seen = 0
        self.reported = set()
        self.launch_no = 0
        self.launch_dir = None
        self.window = None
        self.geometry = (0, 0, 1280, 800)
        self.actions = []  # (time since launch, number, kind, argv) of the current launch
        self.log = None
        self.findings = []
        self.quits = 0
        self.dialogs = 0
        info = subprocess.run(["xwininfo", "-root"], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode()
        m = re.search(r"Window id: (0x[0-9a-f]+)", info)
        self.root_window = str(int(m.group(1), 16)) if m else ""
        self.next_shot = self.start + max(20.0, opts.seconds / 2.0 if opts.replay else opts.seconds / 4.0)

    # --- tools ------------------------------------------------------------------------------

    def xdo(self, argv, timeout=15):
        try:
            r = subprocess.run(["xdotool"] + argv, env=self.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
            return r.stdout.decode(errors="replace").strip()
        except subprocess.TimeoutExpired:
            self.note(f"xdotool {shlex.join(argv)} took over {timeout} s")
            return ""

    def say(self, text):
        print(f"[{time.monotonic() - self.start:7.1f}s] {text}", flush=True)

    def note(self, text):
        if self.log:
            self.log.write(f"# {self.elapsed():.3f} {text}\n")
            self.log.flush()

    def elapsed(self):
        return time.monotonic() - self.launch_time

    def screenshot(self, name):
        shots = self.out / "shots"
        shots.mkdir(exist_ok=True)
        path = shots / f"{name}.png"
        subprocess.run(["import", "-window", "root", str(path)], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        return path

    def toplevels(self):
        """The mapped top-level windows but the root (which xdotool's search lists too)."""
        ids = self.xdo(["search", "--onlyvisible", "--maxdepth", "1", "--name", ""])
        return [w for w in ids.split() if w.isdigit() and w != self.root_window]

    # --- the program --------------------------------------------------------------------------

    def launch(self):
        self.launch_no += 1
        d = self.out / f"launch-{self.launch_no:03d}"
        if d.exists():
            shutil.rmtree(d)
        for sub in ("tmp", "config", "home", "work", "run"):
            (d / sub).mkdir(parents=True)
        os.chmod(d / "run", 0o700)
        self.launch_dir = d
        argv = [self.o.binary, "--timing"]
        if self.o.document:
            doc = Path(self.o.document)
            root = Path(self.o.root) if self.o.root else doc.parent
            copy = d / "doc"
            shutil.copytree(root, copy, symlinks=True)
            argv.append(str(copy / doc.relative_to(root)))
        else:
            argv += ["--example", "arm"]
        env = dict(self.env, TMPDIR=str(d / "tmp"), XDG_CONFIG_HOME=str(d / "config"),
                   HOME=str(d / "home"), XDG_RUNTIME_DIR=str(d / "run"), NO_AT_BRIDGE="1")
        self.err_path = d / "stderr.txt"
        self.err_seen = 0
        self.reported = set()
        self.actions = []
        self.log = open(d / "actions.log", "w")
        self.log.write(f"# launch {self.launch_no} seed {self.o.seed}: {shlex.join(argv)}\n")
        err = open(self.err_path, "wb")
        self.launch_time = time.monotonic()
        self.proc = subprocess.Popen(argv, cwd=d / "work", env=env, stdin=subprocess.DEVNULL,
                                     stdout=err, stderr=err, start_new_session=True)
        err.close()
        self.window = None
        end = time.monotonic() + 90
        while time.monotonic() < end and self.proc.poll() is None:
            ids = self.xdo(["search", "--onlyvisible", "--class", "^palvex$"]).split()
            if ids and "startup: first frame" in self.err_text():
                self.window = ids[0]
                break
            time.sleep(0.2)
        if not self.window:
            if self.proc.poll() is None:
                self.stop()
                self.finding("no-window", "no window with a first frame within 90 s")
            else:
                self.finding(f"exit-{self.proc.returncode}", "ended before its first frame")
            return False
        g = self.xdo(["getwindowgeometry", "--shell", self.window])
        vals = dict(line.split("=", 1) for line in g.splitlines() if "=" in line)
        try:
            self.geometry = (int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"]))
        except (KeyError, ValueError):
            pass
        self.xdo(["windowfocus", self.window])
        self.say(f"launch {self.launch_no}: window {self.window} at {self.geometry}")
        return True

    def err_text(self):
        try:
            return self.err_path.read_text(errors="replace")
        except OSError:
            return ""

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()

    def finish_launch(self, clean):
        if self.log:
            self.log.close()
            self.log = None
        if clean and not self.o.keep and self.launch_dir:
            # The scratch folder goes; its action log stays for the record.
            keep = self.out / "logs"
            keep.mkdir(exist_ok=True)
            shutil.copy(self.launch_dir / "actions.log", keep / f"launch-{self.launch_no:03d}.log")
            shutil.copy(self.err_path, keep / f"launch-{self.launch_no:03d}.stderr.txt")
            shutil.rmtree(self.launch_dir, ignore_errors=True)

    # --- findings -----------------------------------------------------------------------------

    def finding(self, kind, why):
        n = len(self.findings) + 1
        d = self.out / f"finding-{n:02d}-{kind}"
        d.mkdir(parents=True, exist_ok=True)
        if self.log:
            self.log.flush()
        text = self.err_text()
        (d / "stderr.txt").write_text(text)
        if self.launch_dir and (self.launch_dir / "actions.log").exists():
            shutil.copy(self.launch_dir / "actions.log", d / "actions.log")
        with open(d / "last-actions.log", "w") as f:
            for a in self.actions[-LAST_ACTIONS:]:
                f.write(self.action_line(*a))
        # The report's first line and the first frames of the program's own (not the C
        # library's or the sanitizer's).
        top = [l for l in text.splitlines() if REPORT.search(l)][:2]
        top += [l for l in text.splitlines() if re.match(r"\s*#\d+ 0x", l) and not LIBRARY_FRAME.search(l)][:8]
        info = (f"seed {self.o.seed}, launch {self.launch_no}, after {len(self.actions)} actions, "
                f"{self.elapsed():.1f} s into the launch\n{why}\n"
                f"replay: scripts/monkey-window.sh --build {Path(self.o.binary).parent.parent} "
                f"--replay {d / 'actions.log'}"
                + (f" --root {self.o.root}" if self.o.root else "")
                + (f" {self.o.document}" if self.o.document else "") + "\n\n"
                + "\n".join(top) + "\n")
        (d / "info.txt").write_text(info)
        self.findings.append((d, why, top[:4]))
        self.say(f"FINDING {d.name}: {why}")
        for l in top[:6]:
            self.say("    " + l)

    def scan_stderr(self):
        """A sanitizer report while the program still runs is a finding once per launch."""
        text = self.err_text()
        new = text[self.err_seen:]
        self.err_seen = len(text)
        for line in new.splitlines():
            if REPORT.search(line):
                key = re.sub(r"0x[0-9a-f]+", "", line)
                if key not in self.reported:
                    self.reported.add(key)
                    return line.strip()
        return None

    def check_exit(self):
        """False once the program has ended; records the end unless it was a clean quit."""
        code = self.proc.poll()
        if code is None:
            return True
        self.scan_stderr()
        reports = [l for l in self.err_text().splitlines() if REPORT.search(l)]
        if code == 0 and not reports:
            self.quits += 1
            self.say(f"launch {self.launch_no}: quit with status 0 after {len(self.actions)} actions")
            self.finish_launch(clean=True)
        else:
            why = f"exit {code}" if code >= 0 else f"signal {signal.Signals(-code).name}"
            kind = f"exit-{code}" if code >= 0 else f"sig{-code}"
            self.finding(kind, why + (": " + reports[0].strip() if reports else ""))
            self.finish_launch(clean=False)
        return False

    # --- dialogs ------------------------------------------------------------------------------

    def close_dialogs(self):
        """Closes every other top-level window (GTK's file and question dialogs) with Escape.

        "ok" when none is left, "ended" when the program ended meanwhile, "stuck" when a dialog
        stayed (the program is then stopped and the launch recorded as a finding)."""
        others = [w for w in self.toplevels() if w != self.window]
        if not others:
            return "ok"
        for attempt in range(30):
            for w in others:
                name = self.xdo(["getwindowname", w])
                self.note(f"dialog {w} {name!r}: Escape (try {attempt + 1})")
                if attempt % 3 == 0:
                    # Focus and a real key press: GTK takes it like a typed one.
                    self.xdo(["windowfocus", w])
                    self.xdo(["key", "--clearmodifiers", "Escape"])
                elif attempt % 3 == 1:
                    self.xdo(["key", "--window", w, "Escape"])
                else:
                    # The file choosers' Cancel sits at the bottom right, left of the other button.
                    g = self.xdo(["getwindowgeometry", "--shell", w])
                    vals = dict(line.split("=", 1) for line in g.splitlines() if "=" in line)
                    if vals.get("WIDTH", "").isdigit() and vals.get("HEIGHT", "").isdigit():
                        x = int(vals.get("X", "0")) + int(vals["WIDTH"]) - 135
                        y = int(vals.get("Y", "0")) + int(vals["HEIGHT"]) - 24
                        self.note(f"dialog {w}: click at {x} {y} (Cancel)")
                        self.xdo(["mousemove", str(x), str(y), "sleep", "0.1", "click", "1"])
            time.sleep(0.4)
            if self.proc.poll() is not None:
                return "ended"
            others = [w for w in self.toplevels() if w != self.window]
            if not others:
                self.dialogs += 1
                self.xdo(["windowfocus", self.window])
                return "ok"
        self.screenshot(f"stuck-dialog-{self.launch_no:03d}")
        stacks = self.dump_stacks()
        if "gtk_dialog_run" in stacks:
            why = f"a dialog that the program runs did not close on Escape or Cancel: {others}"
        elif "in " in stacks:
            why = (f"a dialog stays on screen while the program is back in its own loop, so nothing "
                   f"answers it (stale, not being run): {others}")
        else:
            why = f"a dialog did not close on Escape or Cancel: {others}"
        self.finding("stuck-dialog", why)
        (self.out / f"finding-{len(self.findings):02d}-stuck-dialog" / "stacks.txt").write_text(stacks)
        self.stop()
        self.finish_launch(clean=False)
        return "stuck"

    def dump_stacks(self):
        """The threads' stacks and the CPU time of a program that stopped answering."""
        def ticks():
            try:
                f = open(f"/proc/{self.proc.pid}/stat").read().rsplit(")", 1)[1].split()
                return int(f[11]) + int(f[12])
            except (OSError, IndexError, ValueError):
                return None
        before = ticks()
        time.sleep(1.0)
        after = ticks()
        text = f"CPU clock ticks in 1 s: {None if before is None or after is None else after - before}\n"
        if shutil.which("gdb"):
            try:
                r = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex", "thread apply all bt 30"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   timeout=120)
                text += r.stdout.decode(errors="replace")
            except subprocess.TimeoutExpired:
                text += "gdb took over 120 s\n"
        return text

    # --- input ------------------------------------------------------------------------------

    def point(self, rng, region=None):
        x0, y0, w, h = self.geometry
        if region is None:
            region = (0, 0, w - 1, h - 1)
        rx0, ry0, rx1, ry1 = region
        return x0 + rng.randint(rx0, min(rx1, w - 1)), y0 + rng.randint(ry0, min(ry1, h - 1))

    def random_action(self, rng):
        """One action as (kind, xdotool arguments)."""
        r = rng.random()
        button = rng.choices(["1", "3", "2"], [75, 18, 7])[0]
        if r < 0.22:
            x, y = self.point(rng)
            mods = rng.choices([[], ["ctrl"], ["shift"]], [85, 10, 5])[0]
            argv = ["mousemove", str(x), str(y), "sleep", "0.08"]
            argv += sum((["keydown", m] for m in mods), [])
            argv += ["mousedown", button, "sleep", "0.05", "mouseup", button]
            argv += sum((["keyup", m] for m in mods), [])
            return "click", argv
        if r < 0.30:
            # The tree's rows, the properties beside them and the view's tool strip, where most
            # edits start.
            x0, y0, w, h = self.geometry
            region = rng.choices([(0, 40, 240, 220), (w - 370, 40, w - 1, 500), (245, 30, 560, 55)],
                                 [50, 40, 10])[0]
            x, y = self.point(rng, region)
            return "panel", ["mousemove", str(x), str(y), "sleep", "0.08", "mousedown", button,
                             "sleep", "0.05", "mouseup", button]
        if r < 0.38:
            # A menu title, then one of its items (now and then a submenu's, or a miss).
            title_x, items = rng.choice(MENUS)
            argv = ["mousemove", str(title_x + rng.randint(-8, 8)), str(rng.randint(3, 16)), "sleep", "0.1",
                    "click", "1", "sleep", "0.3"]
            if rng.random() < 0.85:
                item = rng.randrange(items)
                if (title_x, item) == NEW_ITEM and rng.random() < 0.75:
                    item = rng.randrange(1, items)
                x, y = title_x - 18 + rng.randint(0, 140), 27 + 21 * item + rng.randint(0, 12)
            else:
                x, y = self.point(rng, (0, 18, 420, 380))
            argv += ["mousemove", str(x), str(y), "sleep", "0.25"]
            if rng.random() < 0.15:
                x, y = x + 150, y + rng.randint(-10, 60)
                argv += ["mousemove", str(x), str(y), "sleep", "0.25"]
            argv += ["click", "1", "sleep", "0.2"]
            return "menu", argv
        if r < 0.41:
            x, y = self.point(rng)
            return "double", ["mousemove", str(x), str(y), "sleep", "0.08", "click", "--repeat", "2",
                              "--delay", "60", "1"]
        if r < 0.55:
            x, y = self.point(rng)
            argv = ["mousemove", str(x), str(y), "sleep", "0.08", "mousedown", button]
            for _ in range(rng.randint(2, 8)):
                x, y = self.point(rng) if rng.random() < 0.3 else (
                    x + rng.randint(-120, 120), y + rng.randint(-120, 120))
                x0, y0, w, h = self.geometry
                x, y = min(max(x, x0), x0 + w - 1), min(max(y, y0), y0 + h - 1)
                argv += ["sleep", "0.04", "mousemove", str(x), str(y)]
            argv += ["sleep", "0.05", "mouseup", button]
            return "drag", argv
        if r < 0.64:
            x, y = self.point(rng)
            wheel = rng.choices(["4", "5", "6", "7"], [40, 40, 10, 10])[0]
            mods = rng.choices([[], ["ctrl"], ["shift"]], [80, 10, 10])[0]
            argv = ["mousemove", str(x), str(y), "sleep", "0.05"]
            argv += sum((["keydown", m] for m in mods), [])
            argv += ["click", "--repeat", str(rng.randint(1, 8)), "--delay", "15", wheel]
            argv += sum((["keyup", m] for m in mods), [])
            return "wheel", argv
        if r < 0.68:
            x, y = self.point(rng)
            return "hover", ["mousemove", str(x), str(y)]
        if r < 0.76:
            key = rng.choice(SHORTCUTS)
            if key == "ctrl+n" and rng.random() < 0.75:
                key = rng.choice(SHORTCUTS)
            return "shortcut", ["key", "--clearmodifiers", key]
        if r < 0.90:
            keys = [rng.choice(KEYS + LETTERS) for _ in range(rng.choice([1, 1, 1, 2, 3]))]
            return "key", ["key", "--clearmodifiers", "--delay", "30"] + keys
        text = rng.choice(TEXTS) if rng.random() < 0.7 else "".join(
            rng.choice(LETTERS + ["-", ".", "e", " "]) for _ in range(rng.randint(1, 12)))
        return "type", ["type", "--clearmodifiers", "--delay", "25", text]

    @staticmethod
    def action_line(t, n, kind, argv):
        return f"{t:.3f}\t{n}\t{kind}\t{shlex.join(argv)}\n"

    def send(self, kind, argv):
        t = self.elapsed()
        n = len(self.actions) + 1
        self.actions.append((t, n, kind, argv))
        self.log.write(self.action_line(t, n, kind, argv))
        self.log.flush()
        self.xdo(argv)

    def after_action(self):
        """False when the launch is over (ended, or stopped for a stuck dialog)."""
        report = self.scan_stderr()
        if report:
            # Most reports end the program a moment later: that end is the finding. A report
            # that lets the program go on (a warning-only sanitizer setting) is one of its own.
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.screenshot(f"report-{self.launch_no:03d}-{len(self.actions)}")
                self.finding("report", report)
        if not self.check_exit():
            return False
        dialogs = self.close_dialogs()
        if dialogs == "ended":
            return self.check_exit()
        if dialogs == "stuck":
            return False
        if time.monotonic() >= self.next_shot:
            title = self.xdo(["getwindowname", self.window])
            path = self.screenshot(f"t{int(time.monotonic() - self.start):04d}")
            self.say(f"screenshot {path} (title {title!r}, {len(self.actions)} actions this launch)")
            self.next_shot = time.monotonic() + max(60.0, self.o.seconds / 4.0)
        return True

    # --- the runs -----------------------------------------------------------------------------

    def run_random(self):
        self.say(f"seed {self.o.seed}: random input for {self.o.seconds} s into {self.out}")
        failed = 0
        while time.monotonic() < self.deadline:
            if not self.launch():
                failed += 1
                if failed == 3:
                    self.say("three launches in a row brought no window; giving up")
                    return
                continue
            failed = 0
            rng = random.Random(f"{self.o.seed}:{self.launch_no}")
            alive = True
            launch_end = min(self.deadline, time.monotonic() + self.o.launch_seconds)
            while alive and time.monotonic() < launch_end:
                self.send(*self.random_action(rng))
                time.sleep(min(1.0, max(0.02, rng.expovariate(1000.0 / self.o.pace))))
                alive = self.after_action()
            if alive:
                self.end_launch()

    def end_launch(self):
        """Time is up with the program still running: a last look at its standard error."""
        time.sleep(1.0)
        if self.check_exit():
            report = self.scan_stderr()
            if report:
                self.finding("report", report)
            self.stop()
            self.finish_launch(clean=not report)

    def run_replay(self):
        lines = [l.rstrip("\n") for l in open(self.o.replay) if l.strip() and not l.startswith("#")]
        steps = []
        for l in lines:
            t, n, kind, cmd = l.split("\t", 3)
            steps.append((float(t), kind, shlex.split(cmd)))
        if self.o.last:
            steps = steps[-self.o.last:]
        self.say(f"replaying {len(steps)} actions of {self.o.replay}")
        self.deadline = float("inf")
        if not self.launch():
            return
        t0 = steps[0][0] if steps else 0.0
        base = self.elapsed() - t0
        for t, kind, argv in steps:
            wait = t + base - self.elapsed()
            if wait > 0:
                time.sleep(wait)
            self.send(kind, argv)
            if not self.after_action():
                self.say(f"the program ended at action {len(self.actions)} of {len(steps)}")
                return
        self.say("all actions sent; waiting 5 s")
        time.sleep(5)
        if self.after_action():
            self.end_launch()
            if not self.findings:
                self.say("the program survived the replay")

    def summary(self):
        self.say(f"done: {self.launch_no} launches, {self.quits} clean quits, {self.dialogs} dialogs closed, "
                 f"{len(self.findings)} findings")
        with open(self.out / "summary.txt", "w") as f:
            what = f"replay of {self.o.replay}" if self.o.replay else f"seed {self.o.seed}, {self.o.seconds} s"
            f.write(f"{what}, {self.launch_no} launches, "
                    f"{self.quits} clean quits, {self.dialogs} dialogs closed\n")
            for d, why, top in self.findings:
                f.write(f"{d.name}: {why}\n")
                for l in top:
                    f.write(f"    {l.strip()}\n")
        for d, why, _ in self.findings:
            print(f"  {d}: {why}")


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--display", required=True)
    p.add_argument("--binary", required=True)
    p.add_argument("--seconds", type=float, default=600)
    p.add_argument("--seed", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--pace", type=float, default=150)
    p.add_argument("--launch-seconds", type=float, default=120,
                   help="a launch still running after this long is ended and the program started again")
    p.add_argument("--document")
    p.add_argument("--root", help="the folder copied with the document (default: its own folder)")
    p.add_argument("--replay")
    p.add_argument("--last", type=int, help="replay only the last N actions of the log")
    p.add_argument("--keep", action="store_true")
    opts = p.parse_args()
    m = Monkey(opts)
    m.launch_time = time.monotonic()

    def on_term(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_term)
    try:
        if opts.replay:
            m.run_replay()
        else:
            m.run_random()
    except KeyboardInterrupt:
        m.say("stopped")
    finally:
        m.stop()
        m.summary()
    return 1 if m.findings else 0


if __name__ == "__main__":
    sys.exit(main())
