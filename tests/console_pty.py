#!/usr/bin/env python3
"""The interactive console of trendora-host in a pseudo-terminal, typed as a person types.

Usage: console_pty.py HOST PLUGINS_DIR TEST_PLUGINS_DIR. Loads the companion, completes a cvar name with Tab,
lists several candidates with Tab Tab, clears a line with Ctrl-C, sets the cvar and leaves with
Ctrl-D; then checks exit code 0, the saved setting and the history, and that a second session
shows the history (Up) and the setting. A third, with --strict, goes on after a typed line fails
and ends with exit code 1 when a part of --exec held by sleep fails. A fourth types alike lines
quickly, each answered right after it. A fifth, with --watch, reloads a test plug-in whose library
is copied over while it runs, its value kept, and turns watching off. A sixth serves the live view
beside the prompt: what it says stops it does (Ctrl-C only clears the line there). Exit 77 (skipped)
without a pseudo-terminal."""
import os
import pty
import re
import select
import shutil
import signal
import sys
import tempfile
import time

HOST, PLUGINS, TEST_PLUGINS = (os.path.abspath(path) for path in sys.argv[1:4])


class Session:
    def __init__(self, home, args=()):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["TERM"] = "xterm"
            os.environ["INPUTRC"] = "/dev/null"  # readline's defaults, whatever the machine's
            os.execv(HOST, [HOST, "--home", home, *args])
        self.screen = ""

    def read(self, seconds=0.2):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, end - time.time()))
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 65536).decode("utf-8", "replace")
            except OSError:
                return
            if not chunk:
                return
            self.screen += chunk

    def wait_for(self, pattern, seconds=20, since=0):
        end = time.time() + seconds
        while time.time() < end:
            if re.search(pattern, self.screen[since:]):
                return
            self.read(0.1)
        fail(f"never saw {pattern!r}; the terminal showed:\n{self.screen}")

    def type(self, keys, then=None):
        mark = len(self.screen)
        os.write(self.fd, keys.encode())
        if then:
            end = time.time() + 20
            while not re.search(then, self.screen[mark:]):
                if time.time() > end:
                    fail(f"after typing {keys!r} never saw {then!r}; the terminal showed:\n{self.screen}")
                self.read(0.1)
        return mark

    def exit_code(self, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            self.read(0.1)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, signal.SIGKILL)
        fail(f"the host did not end; the terminal showed:\n{self.screen}")


def read_file(path):
    try:
        with open(path) as file:
            return file.read()
    except OSError as error:
        fail(f"cannot read {path}: {error}")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    home = tempfile.mkdtemp(prefix="trendora-pty-")
    try:
        os.makedirs(os.path.join(home, "plugins", "settings"))
        os.symlink(os.path.join(PLUGINS, "Trendora.so"), os.path.join(home, "plugins", "Trendora.so"))
        try:
            first = Session(home)
        except OSError as error:
            print(f"SKIP: no pseudo-terminal ({error})")
            sys.exit(77)
        first.wait_for(r"help lists the commands")
        first.wait_for(r"> ")
        first.type("plugin load trendora\r", then=r"loaded Trendora")
        first.type("Graph_Le\t", then=r"Graph_Left ")  # one candidate: completed, with a space
        first.type("321\r")
        first.type("Graph_Left\r", then=r"Graph_Left = 321")
        mark = first.type("Graph_T\t\t", then=r"Graph_Top")  # several: listed as a shell lists them
        listing = first.screen[mark:]
        if "Graph_Text" not in listing or "Graph_Top" not in listing:
            fail(f"Tab Tab should list Graph_Text and Graph_Top; it showed:\n{listing}")
        first.type("\x03", then=r"\^C")  # Ctrl-C: the line is dropped
        # An empty line: nothing runs. Ctrl-D waits for the next prompt, as a person would: typed
        # ahead between two lines, the terminal takes it for the end of a line and it never reaches
        # the prompt.
        first.type("\r", then=r"\n.*> ")
        first.type("\x04")  # Ctrl-D on the empty line leaves
        code = first.exit_code()
        if code != 0:
            fail(f"Ctrl-D should end the host with 0, not {code}; the terminal showed:\n{first.screen}")
        if "Unknown command" in first.screen:
            fail(f"the cleared line ran; the terminal showed:\n{first.screen}")

        config = read_file(os.path.join(home, "cfg", "config.cfg"))
        if 'Graph_Left "321"' not in config:
            fail(f"the setting was not saved; config.cfg holds:\n{config}")
        history = read_file(os.path.join(home, "cfg", "history")).splitlines()
        if history[-2:] != ["Graph_Left 321", "Graph_Left"]:
            fail(f"history should end with the typed lines; it holds {history}")

        second = Session(home)
        second.wait_for(r"> ")
        second.type("plugin load trendora\r", then=r"loaded Trendora")
        second.type("\x1b[A", then=r"plugin load trendora")  # Up: the last line again
        second.type("\x15Graph_Left\r", then=r"Graph_Left = 321")  # Ctrl-U clears; the setting is back
        second.type("quit\r")
        code = second.exit_code()
        if code != 0:
            fail(f"quit should end the host with 0, not {code}")

        third = Session(home, ["--strict", "--exec", "plugin load trendora; sleep 1500; nosuch_held"])
        third.wait_for(r"> ")
        third.type("nosuch_typed\r", then=r"Unknown command: nosuch_typed")  # typed: the session goes on
        code = third.exit_code()
        if code != 1 or "Unknown command: nosuch_held" not in third.screen:
            fail(f"the held part's failure should end the run with 1, not {code}; the terminal showed:\n{third.screen}")
        # Every typed line's answer shows right after it, however alike and however quickly typed;
        # a line without an answer shows none (no repeat count of the line before).
        fourth = Session(home)
        fourth.wait_for(r"> ")
        for line in ["sim_seek -1", "sim_seek 1:99", "sim_seek abc"]:
            fourth.type(line + "\r", then=r"sim_seek: expected sim_seek TIME")
        mark = fourth.type("sim_pause 1\r")
        fourth.type("foo\r", then=r"Unknown command: foo")
        fourth.type("\x1b[A\r", then=r"Unknown command: foo")  # Up and Enter: the same line again
        fourth.type("\x1b[A\r", then=r"Unknown command: foo")
        fourth.type("sim_time\r", then=r"time \d")
        if "(repeated" in fourth.screen[mark:]:
            fail(f"a typed line's answer was folded; the terminal showed:\n{fourth.screen}")
        fourth.type("quit\r")
        code = fourth.exit_code()
        if code != 0:
            fail(f"quit should end the host with 0, not {code}")

        # --watch: the other build copied over the library (in place) is reloaded, the value kept.
        library = os.path.join(home, "plugins", "Reloadable.so")
        shutil.copyfile(os.path.join(TEST_PLUGINS, "ReloadableOne.so"), library)
        fifth = Session(home, ["--watch"])
        fifth.wait_for(r"> ")
        fifth.type("plugin load reloadable\r", then=r"build 1 loaded")
        fifth.type("reloadable_plain 7\r")
        mark = len(fifth.screen)
        shutil.copyfile(os.path.join(TEST_PLUGINS, "ReloadableTwo.so"), library)
        fifth.wait_for(r"reloaded Reloadable in \d+ ms", since=mark)
        fifth.type("reloadable_build\r", then=r"build 2")
        fifth.type("reloadable_plain\r", then=r"reloadable_plain = 7")
        fifth.type("watch o\t\t", then=r"off\s+on")  # the command's words, listed
        fifth.type("\x15watch off\r", then=r"watch: off")
        fifth.type("quit\r")
        code = fifth.exit_code()
        if code != 0:
            fail(f"quit should end the host with 0, not {code}; the terminal showed:\n{fifth.screen}")

        # The live view beside the prompt says what stops it, and that is what does.
        sixth = Session(home, ["--serve", "127.0.0.1:0"])
        sixth.wait_for(r"To stop: [^\n]*Ctrl-D at the prompt")
        if "Ctrl-C" in sixth.screen:
            fail(f"Ctrl-C clears the prompt's line here; the terminal showed:\n{sixth.screen}")
        sixth.wait_for(r"> ")
        sixth.type("\x03", then=r"\^C")  # Ctrl-C: only the line goes
        sixth.type("sim_time\r", then=r"time \d")
        sixth.type("\x04")
        code = sixth.exit_code()
        if code != 0:
            fail(f"Ctrl-D should end the live view with 0, not {code}; the terminal showed:\n{sixth.screen}")
        print("ok")
    finally:
        shutil.rmtree(home, ignore_errors=True)


main()
