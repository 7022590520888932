#!/usr/bin/env python3
"""Signal trials: trendora-host stopped by SIGINT or SIGTERM at chosen moments of a headless run
that writes PNG frames, a GIF and an MP4; every file it leaves is then decoded whole.

Usage: signal_trials.py --host HOST --plugins DIR --decode-check PROGRAM
                        [--trials N] [--seed S] [--frames N] [--only I ...]

Three runs without a signal time the host (the middle value is kept): the pace of its frames,
and the closing, from the moment the last frame's PNG file appears to the host's report of the
files it wrote. Then each trial runs the host in a fresh home and sends one signal, or two a few
milliseconds apart, at a moment from a table drawn from the seed:
- frames:  when frame K's PNG file appears (K before the last), plus part of a frame's time;
- closing: when the last frame's PNG file appears, plus part of the closing's time.
A trial passes when the host ends by itself with exit code 0 or 128 plus a signal it was sent,
says it stopped early when it exits so, and every file it wrote decodes (decode_check). Killed by
a signal is a failure, unless the host had already printed the last line a run left alone prints:
then only the runtime's own exit was left. Exit 0 when every trial passes, else 1; each failure
prints its trial's row: replay it with --seed S --only I."""
import argparse
import ctypes
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SIGNALS = {"SIGINT": signal.SIGINT, "SIGTERM": signal.SIGTERM}
IN_CREATE, IN_MOVED_TO = 0x100, 0x80


class CreatedFiles:
    """The names of the files created in one folder, as the kernel reports them (inotify)."""

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(folder), IN_CREATE | IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), f"inotify on {folder}")

    def take(self):
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return []
        names, offset = [], 0
        while offset + 16 <= len(data):
            _, _, _, length = struct.unpack_from("iIII", data, offset)
            names.append(data[offset + 16 : offset + 16 + length].rstrip(b"\0").decode())
            offset += 16 + length
        return names

    def close(self):
        os.close(self.fd)


def png_name(frame):
    return f"frame-{frame:06d}.png"


class Run:
    """One run of the host in a home of its own; signals sent on a schedule counted from the
    moment a PNG file (`trigger`) appears. Files and folders go in `folder`."""

    def __init__(self, args, folder, trigger=None, schedule=()):
        self.args, self.folder, self.trigger, self.schedule = args, folder, trigger, list(schedule)
        self.sent = []  # (signal name, milliseconds after the trigger)
        self.times = {}  # PNG name -> seconds from the start
        self.wrote_at = None  # seconds from the start to the host's first "wrote" line
        self.output = b""
        self.returncode = None
        self.undecodable = []  # decode_check's lines for the files that do not decode

    def start_home(self):
        home = os.path.join(self.folder, "home")
        os.makedirs(os.path.join(home, "plugins"))
        for plugin in ("Trendora.so", "TrendoraExamples.so"):
            os.symlink(os.path.join(self.args.plugins, plugin), os.path.join(home, "plugins", plugin))
        return home

    def go(self):
        home = self.start_home()
        out = os.path.join(self.folder, "out")
        os.makedirs(os.path.join(out, "png"))  # watched before the host starts
        watch = CreatedFiles(os.path.join(out, "png"))
        command = [self.args.host, "--home", home, "--strict", "--exec", "plugin load trendoraexamples",
                   "--exec", "GRAPHTEST 0", "--size", "320x180", "--frames", str(self.args.frames),
                   "--png", os.path.join(out, "png"), "--gif", os.path.join(out, "run.gif"),
                   "--video", os.path.join(out, "run.mp4")]
        start = time.monotonic()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        pipe = process.stdout.fileno()
        deadline, zero = start + self.args.limit, None
        try:
            while True:
                now = time.monotonic()
                if now > deadline:
                    process.kill()
                    self.output += b"\n(the host did not end within %.0f s: killed)" % self.args.limit
                    break
                wait = deadline - now
                if zero is not None and self.schedule:
                    wait = min(wait, max(0.0, zero + self.schedule[0][0] / 1000 - now))
                ready, _, _ = select.select([pipe, watch.fd], [], [], wait)
                now = time.monotonic()
                if watch.fd in ready:
                    for name in watch.take():
                        self.times.setdefault(name, now - start)
                        if name == self.trigger and zero is None:
                            zero = now
                while zero is not None and self.schedule and now >= zero + self.schedule[0][0] / 1000:
                    _, name = self.schedule.pop(0)
                    process.send_signal(SIGNALS[name])
                    self.sent.append((name, (time.monotonic() - zero) * 1000))
                if pipe in ready:
                    chunk = os.read(pipe, 65536)
                    if not chunk:
                        break
                    self.output += chunk
                    if self.wrote_at is None and b"wrote " in self.output:
                        self.wrote_at = now - start
            self.returncode = process.wait(timeout=self.args.limit)
        finally:
            process.stdout.close()
            watch.close()
        return self

    def files(self):
        out = os.path.join(self.folder, "out")
        pngs = sorted(os.listdir(os.path.join(out, "png")))
        return [os.path.join(out, "png", name) for name in pngs], [os.path.join(out, n) for n in ("run.gif", "run.mp4")]

    def lines(self):
        """The lines printed, with this run's folder written as <run> so that runs compare."""
        return self.output.decode(errors="replace").replace(self.folder, "<run>").splitlines()

    def ended_after(self, last_line):
        """Killed by a signal once it had printed `last_line`, the last line a run left alone
        prints: with the files closed and reported and the plug-ins unloaded, only the runtime's
        own exit was left, where the signal's default action holds."""
        code, sent = self.returncode, {SIGNALS[name] for name, _ in self.sent}
        return code is not None and -code in sent and last_line in self.lines()

    def problems(self, last_line):
        """What is wrong with the run's ending and its files; empty when nothing is."""
        said = []
        code, sent = self.returncode, {SIGNALS[name] for name, _ in self.sent}
        if code < 0:
            name = signal.Signals(-code).name
            if self.wrote_at is None:
                said.append(f"killed by {name} before the host reported its files")
            elif not self.ended_after(last_line):
                said.append(f"killed by {name} after the host reported its files, before its last line ({last_line!r})")
        elif code not in {0} | {128 + s for s in sent} or (code != 0 and b"stopped early" not in self.output):
            said.append(f"exit code {code}: not 0, nor 128 plus a signal sent with the host saying it stopped early")
            said += ["| " + line for line in self.lines()]
        pngs, others = self.files()
        if not pngs:
            said.append("no PNG frame written")
        check = subprocess.run([self.args.decode_check, *pngs, *others], stdout=subprocess.PIPE, text=True)
        if check.returncode != 0:
            self.undecodable = check.stdout.strip().splitlines() or [f"decode_check exit code {check.returncode}"]
        return said + self.undecodable


def draw_table(seed, trials, frames):
    """(index, moment, frame K, fraction, first signal, second signal or None, gap ms) per trial:
    a third during the frames, two thirds as the files close; a third of each with two signals."""
    rng = random.Random(seed)
    rows = []
    for index in range(trials):
        moment = "frames" if index % 3 == 0 else "closing"
        frame = rng.randrange(0, frames - 1) if moment == "frames" else frames - 1
        fraction = round(rng.random(), 3)
        first = rng.choice(sorted(SIGNALS))
        second = rng.choice(sorted(SIGNALS)) if rng.random() < 1 / 3 else None
        gap = round(rng.uniform(1.0, 5.0), 1) if second else 0.0
        rows.append((index, moment, frame, fraction, first, second, gap))
    return rows


def describe(row, delay):
    index, moment, frame, fraction, first, second, gap = row
    text = f"trial {index}: {moment}, {first} {delay:.1f} ms after {png_name(frame)} appeared (fraction {fraction})"
    return text + (f", then {second} {gap} ms later" if second else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True)
    parser.add_argument("--plugins", required=True, help="the folder with Trendora.so and TrendoraExamples.so")
    parser.add_argument("--decode-check", required=True)
    parser.add_argument("--trials", type=int, default=36)
    parser.add_argument("--seed", type=int, default=None, help="default: a new one, printed")
    parser.add_argument("--frames", type=int, default=30, help="frames per run (at least 2)")
    parser.add_argument("--limit", type=float, default=60.0, help="seconds a run may take")
    parser.add_argument("--only", type=int, action="append", help="run only this trial of the table")
    args = parser.parse_args()
    args.frames = max(args.frames, 2)
    args.host, args.plugins, args.decode_check = map(os.path.abspath, (args.host, args.plugins, args.decode_check))
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 31)
    print(f"signal trials: seed {seed}, {args.trials} trials of {args.frames} frames", flush=True)

    top = tempfile.mkdtemp(prefix="signal-trials-")
    began = time.monotonic()
    try:
        # The pace of the frames and the time the files take to close: the middle of three runs left alone.
        paces, closings, last_line = [], [], None
        for index in range(3):
            timing = Run(args, os.path.join(top, f"timing-{index}")).go()
            lines = timing.lines()
            last_line = lines[-1] if lines else ""
            problems = timing.problems(last_line)
            first, last = timing.times.get(png_name(0)), timing.times.get(png_name(args.frames - 1))
            if problems or first is None or last is None or timing.wrote_at is None:
                print("a run without a signal failed:\n  " + "\n  ".join(problems or ["no frames or no report"]))
                print(timing.output.decode(errors="replace"))
                return 1
            paces.append((last - first) * 1000 / (args.frames - 1))
            closings.append(max(timing.wrote_at - last, 0.0) * 1000)
        frame_ms, closing_ms = sorted(paces)[1], sorted(closings)[1]
        print(f"a frame takes {frame_ms:.2f} ms; the files close {closing_ms:.2f} ms after the last frame's PNG "
              f"(the middle of three runs without a signal)", flush=True)

        failures, cut, late, tally = 0, 0, 0, {"frames": [0, 0], "closing": [0, 0]}
        for row in draw_table(seed, args.trials, args.frames):
            index, moment, frame, fraction, first, second, gap = row
            if args.only and index not in args.only:
                continue
            # Closing: both signals within the closing time measured, so neither comes after it.
            span = frame_ms if moment == "frames" else max(closing_ms - gap, 0.0)
            delay = fraction * span
            schedule = [(delay, first)] + ([(delay + gap, second)] if second else [])
            folder = os.path.join(top, f"trial-{index}")
            run = Run(args, folder, png_name(frame), schedule).go()
            problems = run.problems(last_line)
            late += 1 if run.ended_after(last_line) else 0
            tally[moment][1] += 1
            if problems:
                failures += 1
                cut += 1 if run.undecodable else 0
                tally[moment][0] += 1
                sent = ", ".join(f"{name} at {ms:.1f} ms" for name, ms in run.sent) or "none"
                print(f"FAILED {describe(row, delay)}\n  sent: {sent}; exit code {run.returncode}")
                print("  " + "\n  ".join(problems), flush=True)
            shutil.rmtree(folder, ignore_errors=True)
        spent = time.monotonic() - began
        print(f"{failures} of {sum(t[1] for t in tally.values())} trials failed "
              f"(during the frames {tally['frames'][0]} of {tally['frames'][1]}, "
              f"as the files close {tally['closing'][0]} of {tally['closing'][1]}; {cut} left a file that does "
              f"not decode) in {spent:.1f} s; seed {seed}")
        if late:
            print(f"({late} ended by a signal that came after their last line, {last_line!r}: not a failure)")
        return 1 if failures else 0
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
