"""The runs of the end-to-end tests in Python (tests/art_test.py,
cells_test.py and colours_test.py): the built executable under the launcher
the environment names (wine, qemu-s390x, or none), its output caught in
files; other tools; a folder's files; and the rule for a tool the machine
lacks; the check of a run that must fail. Told through the environment
(tests/CMakeLists.txt sets it):
    QUARVO_LAUNCHER     a command put before the executable, may be empty
    QUARVO_REQUIRE_ALL  "1": a missing tool fails the test instead of skipping it
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

LAUNCHER = shlex.split(os.environ.get("QUARVO_LAUNCHER", ""))
REQUIRE_ALL = os.environ.get("QUARVO_REQUIRE_ALL", "0") == "1"

# What quarvo-art says after the line of a wrong command line.
TRY_HELP = "Try 'quarvo-art --help' for more information."


def require_tool(test, ok, why):
    """Skips the test when a tool it needs is missing, or fails it where
    every tool is required (CI)."""
    if ok:
        return
    if REQUIRE_ALL:
        test.fail("required tool missing: " + why)
    test.skipTest(why)


class Run:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def lines(self):
        """Standard error's lines, line ends of either host taken off."""
        return self.err.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()

    def __repr__(self):
        return "status %d, stdout %r, stderr %r" % (self.status, self.out[:400], self.err[:600])


def run(exe, args, cwd):
    """Runs exe under the launcher. Its output goes to files, not pipes: a
    server the launcher starts (Wine's) may hold a pipe open long after. A
    Wine client that lost its server ("wine client error: ... Connection
    reset by peer") never ran the program: the launcher failed, not the
    run, which is started again, up to three times."""
    for attempt in range(4):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run(LAUNCHER + [exe] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err).returncode
            out.seek(0)
            err.seek(0)
            result = Run(status, out.read(), err.read())
        if b"wine client error" not in result.err:
            return result
    return result


def tool(args, cwd):
    """Runs another program (a compiler, ImageMagick): its status and its
    output and errors together."""
    with tempfile.TemporaryFile() as out:
        status = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT).returncode
        out.seek(0)
        return status, out.read().decode("utf-8", "replace")


def snapshot(folder):
    """Every file under folder (symbolic links as their target's name),
    by path relative to it."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            full = os.path.join(root, name)
            rel = os.path.relpath(full, folder)
            if os.path.islink(full):
                found[rel] = ("link", os.readlink(full))
            else:
                found[rel] = Path(full).read_bytes()
    return found


class FolderCase(unittest.TestCase):
    """A test with a temporary folder of its own, removed after it: the
    base of each file's test classes. needs_tool: whether its tests run the
    executable, which the environment must then name (QUARVO_ART_EXE)."""
    maxDiff = 4000
    needs_tool = True
    executable = ""
    prefix = "quarvo-test-"

    def setUp(self):
        if self.needs_tool:
            self.assertTrue(self.executable, "QUARVO_ART_EXE is not set: run the tests through ctest")
        self.dir = tempfile.mkdtemp(prefix=self.prefix)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        return Path(self.path(name)).read_bytes()

    def write(self, name, data):
        Path(self.path(name)).parent.mkdir(parents=True, exist_ok=True)
        Path(self.path(name)).write_bytes(data)

    def failed(self, status, args, label="", untouched=None):
        """A run of the file's own self.art(*args) that must fail with
        status, with one line (and for a wrong command line, status 2, the
        hint) on standard error, nothing on standard output, and write
        nothing: the folder as it was before (or as untouched, a snapshot,
        says). Returns the line."""
        before = snapshot(self.dir) if untouched is None else untouched
        r = self.art(*args)
        self.assertEqual(r.status, status, "%s %s: %r" % (label, args, r))
        self.assertEqual(r.out, b"", "%s %s: nothing on standard output" % (label, args))
        lines = r.lines()
        if status == 2:
            self.assertEqual(len(lines), 2, "%s %s: one line and the hint: %r" % (label, args, lines))
            self.assertEqual(lines[-1], TRY_HELP, "%s %s" % (label, args))
        else:
            self.assertEqual(len(lines), 1, "%s %s: one line: %r" % (label, args, lines))
        self.assertTrue(lines[0].startswith("quarvo-art: "), "%s %s: %r" % (label, args, lines))
        self.assertEqual(snapshot(self.dir), before, "%s %s: nothing written" % (label, args))
        return lines[0]
