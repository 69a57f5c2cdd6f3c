"""The executable alone: copied into an empty folder it starts and its
terminal works, whether or not the web-process extension it carries can be
written out; the extension is loaded only from a folder no other user can
change, and alone there."""

import glob
import hashlib
import os
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import flows  # noqa: E402
import harness  # noqa: E402
import terminal_flood as flood  # noqa: E402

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


def built_channel():
    return os.path.join(os.path.dirname(BINARY), "web-extensions", "page_channel.so")


def loaded_modules(app):
    """Paths of the files mapped into the app's web processes."""
    paths = set()
    for pid in flood.web_processes(app.data_home):
        try:
            with open(f"/proc/{pid}/maps") as f:
                paths.update(row.split(None, 5)[5].strip() for row in f if len(row.split(None, 5)) == 6)
        except OSError:
            pass
    return paths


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
        with open(written[0], "rb") as a, open(built_channel(), "rb") as b:
            self.assertEqual(a.read(), b.read())
        for folder in (os.path.dirname(written[0]), os.path.dirname(os.path.dirname(written[0]))):
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, folder)
        self.assertEqual(stat.S_IMODE(os.stat(written[0]).st_mode) & 0o077, 0)


class SharedRuntimeFolderTest(unittest.TestCase):
    """The runtime folder is open to every user and lacks the sticky bit:
    another user could swap the channel's folder for their own before the
    web process loads from it. The channel goes to the temporary folder."""

    @classmethod
    def setUpClass(cls):
        cls.runtime = tempfile.mkdtemp(prefix="orvane-runtime-")
        cls.addClassCleanup(shutil.rmtree, cls.runtime, True)
        os.chmod(cls.runtime, 0o777)
        cls.temp = tempfile.mkdtemp(prefix="orvane-tmp-")
        cls.addClassCleanup(shutil.rmtree, cls.temp, True)
        flows.start_with_sshd(cls, BINARY, app_env={"XDG_RUNTIME_DIR": cls.runtime, "TMPDIR": cls.temp})

    def test_the_channel_goes_elsewhere_and_the_terminal_works(self):
        terminal_answers(self)
        self.assertNotIn(FALLBACK_LINE, console_text(self.app))
        self.assertNotIn("orvane", os.listdir(self.runtime))
        written = glob.glob(os.path.join(self.temp, f"orvane-{os.geteuid()}", "page-channel-*",
                                         "page_channel.so"))
        self.assertEqual(len(written), 1, os.listdir(self.temp))
        self.assertIn(written[0], loaded_modules(self.app))


class StrayModuleTest(unittest.TestCase):
    """A module that is not ours lies in the channel's folder: WebKit loads
    every module of the folder, so it must be gone before the web process
    starts."""

    @classmethod
    def setUpClass(cls):
        cls.runtime = tempfile.mkdtemp(prefix="orvane-runtime-")
        cls.addClassCleanup(shutil.rmtree, cls.runtime, True)
        with open(built_channel(), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        cls.folder = os.path.join(cls.runtime, "orvane", f"page-channel-{digest}")
        os.makedirs(cls.folder, mode=0o700)
        os.chmod(os.path.dirname(cls.folder), 0o700)
        cls.stray = os.path.join(cls.folder, "zz.so")
        shutil.copyfile(built_channel(), cls.stray)
        flows.start_with_sshd(cls, BINARY, app_env={"XDG_RUNTIME_DIR": cls.runtime})

    def test_the_stray_is_never_loaded(self):
        terminal_answers(self)
        self.assertNotIn(FALLBACK_LINE, console_text(self.app))
        loaded = loaded_modules(self.app)
        self.assertIn(os.path.join(self.folder, "page_channel.so"), loaded)
        self.assertEqual([p for p in loaded if p.startswith(self.stray)], [])
        self.assertEqual(os.listdir(self.folder), ["page_channel.so"])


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

    def test_a_byte_answer_arrives_without_the_extension(self):
        # By a call into the page, as a base64 record, not as the link's bytes.
        path = os.path.join(self.app.workdir, "answer.bin")
        with open(path, "wb") as f:
            f.write(bytes((i * 7 + (i >> 11)) & 255 for i in range(1 << 20)))
        got = self.d.async_script("""
            const [path] = arguments;
            window.__ORVANE__.invoke('read_local_file_bytes', {path}).then(
              (b) => done([b instanceof Uint8Array, b.length, b.every((v, i) => v === ((i * 7 + (i >> 11)) & 255))]),
              (e) => done(['error', String(e)]));
        """, path)
        self.assertEqual(got, [True, 1 << 20, True])


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
