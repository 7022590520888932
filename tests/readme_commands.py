#!/usr/bin/env python3
"""The README's command lines, the replies it quotes and the options it names, checked by running the
program as a new user would: each run on a fresh home, from an empty folder.

Usage: readme_commands.py HOST PLUGINS_DIR README

- Each trendora-host command of the README's sh blocks runs and must end with exit code 0; a
  `# prints: TEXT` line under it is what it prints (standard output and error together, "..." for
  any text). my-match.json is played as the real match in ../shared/data (skipped, visibly, when that
  is absent); a --serve port is replaced by a free one, and the run quits half a second after it
  starts. Those not run say why (another test runs them, or they need a terminal).
- Each reply the README quotes in its text (REPLIES below) is what the console lines beside it print.
- Every option trendora-host --help lists is in the README, and every option of the README's option
  tables and of ./trendora help is in --help; every command `help` lists is in the README."""
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile

HOST, PLUGINS, README = (os.path.abspath(arg) for arg in sys.argv[1:4])
ROOT = os.path.dirname(README)
MATCH = os.path.join(ROOT, "..", "shared", "data", "ranked-2v2-match.positions.json")
PICTURES = ("--png", "--svg", "--shot", "--gif", "--video", "--settings-png")

# Runs of console lines (standard input, one run after another on the same home) and the reply the
# README quotes for the last; HOME stands for the home's path. `options` go to every run.
REPLIES = [
    {"runs": ["plugin load trendora\nGraph_MaxVal 1e9\n"],
     "says": "Graph_MaxVal: 1e9 is above the maximum 40000; set to 40000"},
    {"runs": ["plugin load trendora\nGraph_MaxVal 99999\n"],
     "says": "Graph_MaxVal: 99999 is above the maximum 40000; set to 40000"},
    {"runs": ["plugin load trendora\ngraph_maxval\n"],
     "says": "Unknown command: graph_maxval (did you mean Graph_MaxVal?)"},
    {"runs": ["GRAPHTEST 0\n"],
     "says": "Unknown command: GRAPHTEST; no plug-in is loaded (plugin load NAME loads one: Trendora, "
             "TrendoraExamples)"},
    {"runs": ["plugin load trendoraexamples\nplugin list\n"],
     "says": "loaded: TrendoraExamples, Trendora"},
    {"runs": ["plugin load trendora\nwriteconfig\n"],
     "says": "writeconfig: 20 values saved in HOME/cfg/config.cfg"},
    {"runs": ["plugin load trendora\nGraph_MaxVal 900\nGraph_Top 222\n", "plugin load trendora\n"],
     "says": "settings from HOME/cfg/config.cfg: 3 values differ from the defaults (Graph_MaxVal = 900, "
             "Graph_MinVal = -900, Graph_Top = 222); reset NAME or reset PLUGIN sets them back, --fresh starts "
             "from the defaults"},
    {"runs": ["plugin load trendora\nGraph_MaxVal 900\nreset Graph_MaxVal\n"],
     "says": "Graph_MaxVal = 6000 (its default; it was 900)"},
    {"runs": ["sim_seek 4:10\nsim_time\n"], "options": ["--telemetry", MATCH],
     "says": "time 250.000 clock 132"},
    {"runs": [""], "options": ["--telemetry", "nothere.json"],
     "says": "cannot be opened: No such file or directory"},
]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def flat(text):
    return " ".join(text.split())


class Work:
    """A folder for the runs, each on a fresh home with the built plug-ins."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="trendora-readme-commands-")
        self.count = 0

    def fresh(self):
        self.count += 1
        home, folder = (os.path.join(self.root, f"{kind}-{self.count}") for kind in ("home", "run"))
        os.makedirs(os.path.join(home, "plugins"))
        os.makedirs(folder)
        for plugin in ("Trendora.so", "TrendoraExamples.so"):
            os.symlink(os.path.join(PLUGINS, plugin), os.path.join(home, "plugins", plugin))
        return home, folder


def blocks(readme):
    """The sh blocks' lines, continuation lines joined."""
    return [block.replace("\\\n", " ").splitlines() for block in re.findall(r"```sh\n(.*?)```", readme, re.S)]


def not_run(words, line):
    """Why a README command is not run here, or None."""
    if not words or not words[0].endswith("trendora-host"):
        return None if "| build/dev/trendora-host" in line else "not the host"
    if words[0] == "trendora-host":
        return "the installed host, on PATH once the package is installed (first_plugin runs one)"
    if "--home" in words:
        return "a home of its own (the first_plugin test runs it)"
    if "--watch" in words:
        return "a second terminal (console_pty runs --watch)"
    if any(word.startswith("../my-plugin") for word in words):
        return "a plug-in of the reader's own"
    if "--stress" in words or "--soak" in words:
        return "a long run (ctest -L validate runs both)"
    if any(word in PICTURES for word in words) and "my-match.json" not in words:
        return "pictures (readme_pictures runs it)"
    if not any(word in words for word in ("--frames", "--serve", "--validate", "--player")):
        return "the interactive console, which needs a terminal (console_pty runs it)"
    return None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def matches(expected, said):
    pattern = ".*?".join(re.escape(part) for part in flat(expected).split("..."))
    return re.search(pattern, flat(said)) is not None


def run_commands(readme, work):
    ran = 0
    for lines in blocks(readme):
        for index, line in enumerate(lines):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            words = shlex.split(line, comments=True)
            why = not_run(words, line)
            shown = flat(line.split("  #")[0])
            if why:
                if why != "not the host":
                    print(f"not run, {why}: {shown}")
                continue
            expected = []
            for after in lines[index + 1:]:
                if not after.startswith("# prints: "):
                    break
                expected.append(after[len("# prints: "):])
            if "my-match.json" in words and not os.path.exists(MATCH):
                print(f"SKIPPED (no {MATCH}): {shown}")
                continue
            home, folder = work.fresh()
            command = line.split("  #")[0].replace("my-match.json", shlex.quote(MATCH))
            command = re.sub(r"\S*trendora-host", lambda _: shlex.quote(HOST) + " --home " + shlex.quote(home),
                             command, count=1)
            stdin = ""
            if "--serve" in words:
                port = str(free_port())
                command = command.replace("--serve " + words[words.index("--serve") + 1], "--serve " + port)
                expected = [text.replace(":8080/", ":" + port + "/") for text in expected]
                stdin = "sleep 500; quit\n"
            os.makedirs(os.path.join(folder, "out"))
            done = subprocess.run(["bash", "-c", command], cwd=folder, input=stdin, capture_output=True, text=True,
                                  timeout=600)
            said = done.stdout + done.stderr
            if done.returncode != 0:
                fail(f"{shown}\nexited {done.returncode}:\n{said}")
            for text in expected:
                if not matches(text, said):
                    fail(f"{shown}\nshould print \"{text}\"; it printed:\n{said}")
            if "--record" in words:
                check_record(os.path.join(folder, words[words.index("--record") + 1]), shown)
            print(f"ok: {shown}")
            ran += 1
    if ran < 5:
        fail(f"only {ran} of the README's commands ran")


def check_record(path, shown):
    """The --record file as "Recording format" describes it: one object per frame, in order."""
    import json
    with open(path) as file:
        frames = [json.loads(line) for line in file]
    if not frames or [frame["frame"] for frame in frames] != list(range(len(frames))):
        fail(f"{shown}\n{path} should hold one object per frame, numbered from 0")
    if not any(call[0] == "DrawLine" for frame in frames for call in frame["calls"]):
        fail(f"{shown}\n{path} holds no line of the line graph")


def check_replies(readme, work):
    text = flat(readme)
    for reply in REPLIES:
        options = reply.get("options", [])
        if MATCH in options and not os.path.exists(MATCH):
            print(f"SKIPPED (no {MATCH}): {reply['says']}")
            continue
        if flat(reply["says"]) not in text:
            fail(f"the README should quote \"{reply['says']}\"")
        home, folder = work.fresh()
        for lines in reply["runs"]:
            done = subprocess.run([HOST, "--home", home, *options], cwd=folder, input=lines, capture_output=True,
                                  text=True, timeout=300)
        said = (done.stdout + done.stderr).replace(home, "HOME")
        if flat(reply["says"]) not in flat(said):
            fail(f"\"{reply['says']}\" should be printed by:\n{reply['runs'][-1]}it printed:\n{said}")
        print(f"ok: {reply['says']}")


def check_names(readme, work):
    help_text = subprocess.run([HOST, "--help"], capture_output=True, text=True).stdout
    options = set(re.findall(r"(--[a-z][a-z-]*)", help_text))
    for option in sorted(options):
        if f"`{option}" not in readme:
            fail(f"trendora-host --help lists {option}; the README never names it")
    tables = "\n".join(line for line in readme.splitlines() if line.startswith("| `--"))
    usage = subprocess.run([os.path.join(ROOT, "trendora"), "help"], capture_output=True, text=True).stdout
    for where, text in (("an option table of the README", tables), ("./trendora help", usage)):
        for option in sorted(set(re.findall(r"(--[a-z][a-z-]*)", text))):
            if option not in options:
                fail(f"{where} names {option}, which trendora-host --help does not list")
    home, folder = work.fresh()
    listed = subprocess.run([HOST, "--home", home], cwd=folder, input="plugin load trendoraexamples\nhelp\n",
                            capture_output=True, text=True).stdout
    for line in listed.splitlines()[:-1]:
        name = line.split()[0].rstrip(":")
        if f"`{name}" not in readme:
            fail(f"help lists {name}; the README never names it")
    print(f"ok: {len(options)} options and the commands of help")


def main():
    with open(README) as file:
        readme = file.read()
    work = Work()
    try:
        check_names(readme, work)
        check_replies(readme, work)
        run_commands(readme, work)
        print("ok")
    finally:
        shutil.rmtree(work.root, ignore_errors=True)


main()
