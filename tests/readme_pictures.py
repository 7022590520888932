#!/usr/bin/env python3
"""The README's picture commands, run as a new user runs them: each on a fresh home, from an empty
folder; then every file they write is checked for what the README says it shows.

Usage: readme_pictures.py HOST PLUGINS_DIR README DECODE_CHECK. A command that reads the real match
is skipped, visibly, when ../shared/data is absent; one that reads the user's own match
(my-match.json), runs on a home of its own (--home) or loads the author's plug-in (FirstPlugin) is
not run."""
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HOST, PLUGINS, README, DECODE_CHECK = (os.path.abspath(arg) for arg in sys.argv[1:5])
OUTPUTS = ("--png", "--shot", "--gif", "--video", "--settings-png")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def commands(readme):
    """The picture commands of the README's sh blocks, continuation lines joined, comments dropped."""
    found = []
    for block in re.findall(r"```sh\n(.*?)```", readme, re.S):
        for command in block.replace("\\\n", " ").splitlines():
            words = shlex.split(command, comments=True)
            if words and words[0].endswith("trendora-host") and any(w in OUTPUTS for w in words):
                found.append(words)
    return found


def written(words):
    """The files and folders a command's outputs name."""
    files = []
    for option, value in zip(words, words[1:]):
        if option == "--shot":
            files.append(value.split(":", 1)[1])
        elif option in ("--gif", "--video"):
            files.append(value)
        elif option in ("--png", "--settings-png"):
            files.append(value + "/")
    return files


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit PNG without interlacing, as Cairo writes them."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG")
    at, packed, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        fail(f"{path}: a PNG kind this check does not read ({depth} bits, colour type {colour})")
    raw, stride, rows, previous = zlib.decompress(packed), width * channels, [], bytearray(width * channels)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            a = row[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(row[x:x + 3]) for x in range(0, stride, channels)])
        previous = row
    return width, height, rows


def vivid(pixel):
    """A graph's colour, not the dark grey backdrop or white text."""
    return max(pixel) - min(pixel) >= 90


def vivid_share(rows, left, top, right, bottom):
    """The share of vivid pixels in a box, from every 2nd pixel."""
    seen = hits = 0
    for y in range(top, bottom, 2):
        for x in range(left, right, 2):
            seen += 1
            hits += vivid(rows[y][x])
    return hits / seen


# What the README says each picture shows, as a sample of its pixels. Boxes are of the 1920x1080
# screen: the examples' buttons place their graphs' plots 75 pixels from the top, 350 high and 700
# wide, Line 120 and Multibar 300 pixels from the left.
def line_graph(path):
    width, height, rows = read_png(path)
    share = vivid_share(rows, 122, 77, 818, 423)
    if share < 0.003:
        fail(f"{path}: the line graph's coloured lines should show in its plot; {share:.4f} of it is coloured")


def multibar(path):
    width, height, rows = read_png(path)
    # The wheels' bars, coloured, across the plot (on a range of 0 to 6000 they are slivers).
    share = vivid_share(rows, 302, 77, 998, 423)
    if share < 0.02:
        fail(f"{path}: the wheels' bars should show; {share:.4f} of the multibar's plot is coloured")
    # The rows' labels, left of the plot, whole: none cut at the screen's left edge.
    cut = [y for y in range(75, 500) for x in (0, 1) if min(rows[y][x]) > 180]
    if cut:
        fail(f"{path}: a row's label is cut at the screen's left edge (rows {cut[0]} to {cut[-1]})")


CHECKS = {"frame-000540.png": line_graph, "multibar.png": multibar, "x.png": line_graph}


def main():
    with open(README) as file:
        readme = file.read()
    root = os.path.dirname(README)
    found = commands(readme)
    if len(found) < 5:
        fail(f"the README should hold the picture commands; found {len(found)}")
    work = tempfile.mkdtemp(prefix="trendora-readme-")
    checked = 0
    try:
        for number, words in enumerate(found):
            shown = shlex.join(words)
            if "my-match.json" in words:
                continue  # the user's own recording
            if "--home" in words or any("FirstPlugin" in w for w in words):
                continue  # the author's own plug-in, built for its home (the first_plugin tests run it)
            words = [HOST] + [os.path.join(root, w) if w.startswith("../shared/") else w for w in words[1:]]
            data = [w for w in words if "/shared/data/" in w]
            if data and not os.path.exists(data[0]):
                print(f"SKIPPED (no {data[0]}): {shown}")
                continue
            home, folder = os.path.join(work, f"home-{number}"), os.path.join(work, f"run-{number}")
            os.makedirs(os.path.join(home, "plugins"))
            os.makedirs(folder)
            for plugin in ("Trendora.so", "TrendoraExamples.so"):
                os.symlink(os.path.join(PLUGINS, plugin), os.path.join(home, "plugins", plugin))
            run = subprocess.run(words[:1] + ["--home", home] + words[1:], cwd=folder, capture_output=True,
                                 text=True, timeout=600)
            if run.returncode != 0:
                fail(f"{shown}\nexited {run.returncode}:\n{run.stderr}")
            for name in written(words):
                path = os.path.join(folder, name)
                if name.endswith("/"):
                    files = sorted(os.listdir(path)) if os.path.isdir(path) else []
                    if not files:
                        fail(f"{shown}\nwrote nothing into {name}")
                    targets = [os.path.join(path, f) for f in files]
                else:
                    if not os.path.isfile(path):
                        fail(f"{shown}\ndid not write {name}")
                    targets = [path]
                decoded = subprocess.run([DECODE_CHECK, *targets], capture_output=True, text=True)
                if decoded.returncode != 0:
                    fail(f"{shown}\nwrote a file that does not decode:\n{decoded.stdout}{decoded.stderr}")
                for target in targets:
                    check = CHECKS.get(os.path.basename(target))
                    if check:
                        check(target)
                        checked += 1
            print(f"ok: {shown}")
        if checked < 2:
            fail(f"only {checked} pictures had their pixels checked")
        print("ok")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
