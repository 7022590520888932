#!/usr/bin/env python3
"""./trendora demo installs and builds only what the demo needs: its lists are checked here against
the build and against a run of the demo's own console lines.

Usage: demo_lists.py PROJECT_DIR BUILD_DIR HOST PLUGINS_DIR

- DEMO_TARGETS holds trendora-host and every plug-in the demo's lines load (the companion the
  examples load themselves included), each a target of the build.
- The Debian packages that hold the system headers the demo's targets compile with, the libraries
  they link and the font the host draws with are DEMO_PACKAGES or come with them; those of every
  target of the build come with DEMO_PACKAGES and TEST_PACKAGES."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

PROJECT, BUILD, HOST, PLUGINS = (os.path.abspath(arg) for arg in sys.argv[1:5])


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        fail(f"{shlex.join(command)} exited {done.returncode}:\n{done.stderr}")
    return done.stdout


def script_list(name):
    """A list of the ./trendora script, as the script itself has it."""
    return run(["bash", "-c", f'source ./trendora && printf "%s\\n" "${{{name}[@]}}"'], cwd=PROJECT).split()


def ninja(*arguments):
    return run(["ninja", "-C", BUILD, *arguments]).splitlines()


def loaded_by_demo_lines(script):
    """The plug-ins loaded by the demo's console lines: each `plugin load` line of the script, run on a
    home holding every built plug-in, with a few frames for what the plug-ins load themselves."""
    names = set()
    for line in sorted(set(re.findall(r'--exec "(plugin load [A-Za-z]+)"', script))):
        home = tempfile.mkdtemp(prefix="trendora-demo-lists-")
        try:
            shutil.copytree(PLUGINS, os.path.join(home, "plugins"), symlinks=True)
            said = subprocess.run([HOST, "--home", home, "--strict", "--exec", line, "--frames", "10"],
                                  capture_output=True, text=True, timeout=120)
            if said.returncode != 0:
                fail(f"{line} exited {said.returncode}:\n{said.stderr}")
            names.update(re.findall(r"^loaded (\S+) ", said.stderr, re.M))
        finally:
            shutil.rmtree(home, ignore_errors=True)
    if not names:
        fail("the demo's lines load no plug-in; the script should hold them as --exec \"plugin load NAME\"")
    return names


def system_files(targets):
    """The system headers the targets' objects were compiled with and the libraries they link."""
    inputs = ninja("-t", "inputs", *targets)
    objects = [path for path in inputs if path.endswith(".o")]
    files = set()
    for line in ninja("-t", "deps", *objects):
        path = line.strip()
        if path.startswith("/usr/") and not line.startswith(path):
            files.add(os.path.normpath(path))
    for command in ninja("-t", "commands", *targets):
        words = shlex.split(command)
        for word in words:
            if word.startswith("/usr/") and (".so" in word or word.endswith(".a")):
                files.add(os.path.normpath(word))
            elif word.startswith("-l") and len(word) > 2:
                found = run(["c++", f"-print-file-name=lib{word[2:]}.so"]).strip()
                if found.startswith("/"):
                    files.add(os.path.normpath(found))
    return files


def packages_of(files):
    """The installed packages holding the files (a file no package holds is left out)."""
    packages = set()
    done = subprocess.run(["dpkg", "-S", *sorted(files)], capture_output=True, text=True)
    for line in done.stdout.splitlines():
        owners = line.split(": ", 1)[0]
        packages.update(owner.strip().split(":")[0] for owner in owners.split(","))
    # A path reached through a symbolic link is held under its other name (/lib against /usr/lib).
    held = "".join(done.stdout)
    for path in files:
        if path not in held and path.startswith("/usr/lib/"):
            other = subprocess.run(["dpkg", "-S", path[len("/usr"):]], capture_output=True, text=True)
            for line in other.stdout.splitlines():
                packages.update(owner.strip().split(":")[0] for owner in line.split(": ", 1)[0].split(","))
    return packages


def with_dependencies(packages):
    """The packages and everything they depend on, from the local package lists."""
    out = run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
               "--no-breaks", "--no-replaces", "--no-enhances", "--installed", *packages])
    closure = set(packages)
    for line in out.splitlines():
        text = line.strip().lstrip("|")
        if text.startswith(("Depends:", "PreDepends:")):
            text = text.split(":", 1)[1]
        words = text.split()
        if words:
            closure.add(words[0].strip("<>").split(":")[0])
    return closure


def main():
    with open(os.path.join(PROJECT, "trendora")) as file:
        script = file.read()
    demo_packages, test_packages = script_list("DEMO_PACKAGES"), script_list("TEST_PACKAGES")
    targets = script_list("DEMO_TARGETS")
    known = {line.split(":", 1)[0] for line in ninja("-t", "targets", "all")}
    for target in targets:
        if target not in known:
            fail(f"DEMO_TARGETS names {target}, which the build does not have")

    needed = {"trendora-host"} | loaded_by_demo_lines(script)
    missing = sorted(needed - set(targets))
    if missing:
        fail(f"the demo needs {', '.join(missing)}, missing from DEMO_TARGETS ({' '.join(targets)})")
    print(f"ok: DEMO_TARGETS {' '.join(targets)} hold what the demo runs")

    cache = open(os.path.join(BUILD, "CMakeCache.txt")).read()
    font = re.search(r"^TRENDORA_FONT_FILE:FILEPATH=(.*)$", cache, re.M)
    demo_files = system_files(targets) | ({font.group(1)} if font else set())
    for what, files, listed in (
            ("the demo's targets", demo_files, demo_packages),
            ("all the targets", system_files(["all"]), demo_packages + test_packages)):
        used = packages_of(files)
        if len(used) < 5:
            fail(f"found only {sorted(used)} for {what}: the build's dependency log looks empty")
        uncovered = sorted(used - with_dependencies(listed))
        if uncovered:
            fail(f"{what} use packages that the list does not install: {', '.join(uncovered)}")
        print(f"ok: {what} use {len(used)} packages, all installed with the list")


main()
