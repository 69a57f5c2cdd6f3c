"""The executable alone: copied into an empty folder it starts and its
terminal works, whether or not the web-process extension it carries can be
written out."""

import glob
import os
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import flows  # noqa: E402
import harness  # noqa: E402

BINARY = None
ARTIFACTS = None

FALLBACK_LINE = "The page channel could not be set up"


def copy_alone(cls):
    """The built program copied into a fresh empty folder; its path."""
    folder = tempfile.mkdtemp(prefix="orvane-alone-")
    cls.addClassCleanup(shutil.rmtree, folder, True)
    copy = os.path.join(folder, "orvane")
    shutil.copy2(BINARY, copy)
    return copy


def console_text(app):
    with open(app.console, errors="replace") as f:
        return f.read()


def terminal_answers(test):
    d = test.d
    flows.add_server(d, test.sshd, "alone-box", "password")
    session = flows.open_terminal(d, "alone-box")
    flows.run_in(d, session, "echo alone-$((6 * 7))")
    flows.wait_screen(d, session, r"alone-42")


class AloneInAFolderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.copy = copy_alone(cls)
        cls.runtime = tempfile.mkdtemp(prefix="orvane-runtime-")
        cls.addClassCleanup(shutil.rmtree, cls.runtime, True)
        flows.start_with_sshd(cls, cls.copy, app_env={"XDG_RUNTIME_DIR": cls.runtime})

    def test_the_terminal_works_through_the_carried_extension(self):
        terminal_answers(self)
        self.assertNotIn(FALLBACK_LINE, console_text(self.app))
        # Nothing was written beside the program; the extension went to the
        # runtime folder, owner-only, with the bytes that were built.
        self.assertEqual(os.listdir(os.path.dirname(self.copy)), ["orvane"])
        written = glob.glob(os.path.join(self.runtime, "orvane", "page-channel-*", "page_channel.so"))
        self.assertEqual(len(written), 1, os.listdir(self.runtime))
        built = os.path.join(os.path.dirname(BINARY), "web-extensions", "page_channel.so")
        with open(written[0], "rb") as a, open(built, "rb") as b:
            self.assertEqual(a.read(), b.read())
        for folder in (os.path.dirname(written[0]), os.path.dirname(os.path.dirname(written[0]))):
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, folder)
        self.assertEqual(stat.S_IMODE(os.stat(written[0]).st_mode) & 0o077, 0)


class NowhereToWriteTest(unittest.TestCase):
    """Neither the runtime folder nor the temporary folder exists: the
    program still starts, says so once, and output reaches the terminal."""

    @classmethod
    def setUpClass(cls):
        copy = copy_alone(cls)
        missing = os.path.join(os.path.dirname(copy), "missing")
        flows.start_with_sshd(cls, copy, app_env={
            "XDG_RUNTIME_DIR": os.path.join(missing, "run"), "TMPDIR": os.path.join(missing, "tmp")})

    def test_the_terminal_works_without_the_extension(self):
        terminal_answers(self)
        self.assertEqual(console_text(self.app).count(FALLBACK_LINE), 1, console_text(self.app))


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
