"""The clipboard and the lock key in the real window, with a local terminal:
text another program put on the X clipboard pastes into the terminal through
its menu and into the containers' security code; after the menu the
keyboard is the terminal's again; Ctrl+L locks from a focused terminal or a
field, and neither the key nor the master password typed next reaches the
shell; a theme switch recolours the open terminal's surface and keeps its
sixteen colours."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from flows import PASSWORD  # noqa: E402
from harness import CTRL, ENTER, ESCAPE, SHIFT, wait_for  # noqa: E402

BINARY = None
ARTIFACTS = None

PALETTE = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"]
PALETTE += ["bright" + c.capitalize() for c in PALETTE]
SURFACE = ["background", "foreground", "cursor", "cursorAccent", "selectionBackground"]


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


class PasteAndLockTest(unittest.TestCase):
    """The tests run in order on one profile and one local terminal."""

    @classmethod
    def setUpClass(cls):
        flows.start(cls, BINARY, "Ada Lovelace")
        cls.d.click("header.navbar button[aria-label='Local Terminal']")
        cls.session = flows.visible_terminal(cls.d)
        flows.wait_screen(cls.d, cls.session, r"[$#] ?$|[$#] ", 15)

    def copy_in_another_program(self, text):
        """Puts `text` on the display's clipboard from another X client, as
        a password manager or a browser would; xclip serves it until another
        owner takes it or the display ends."""
        env = dict(os.environ, DISPLAY=self.app.display.name)
        subprocess.run(["xclip", "-selection", "clipboard"], input=text, text=True, env=env, check=True)

    def terminal(self):
        return f"[data-session-id='{self.session}'] .terminal-host"

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.app.display.name)
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, check=True).stdout.split()

    def menu_item(self, label):
        """A right click in the terminal, by the X server as a user's
        (WebDriver's right button leaves its keyboard typing without Shift),
        then the menu's item."""
        d = self.d
        x, y = d.script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                        " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]", self.terminal())
        window = self.xdotool("search", "--onlyvisible", "--pid", str(d.app_pid()))[-1]
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", "3")
        d.click(f"//*[@role='menu']//button[normalize-space(.)={label!r}]", "xpath")

    def screen(self):
        return flows.terminal_screen(self.d, self.session)

    def show_terminal(self):
        self.d.click("//header//button[@title='ZazaduzI7']", "xpath")
        wait_for(lambda: flows.visible_terminal(self.d) == self.session, 15, "the terminal shown")

    def lock_and_unlock(self, name):
        """Ctrl+L on whatever holds the focus: the lock screen shows with its
        field focused, and the master password typed into it unlocks."""
        d = self.d
        d.press(CTRL, "l")
        d.find("//h1[normalize-space(.)='Session Locked']", "xpath")
        wait_for(lambda: d.script("return document.activeElement?.placeholder === '••••••••'"), 10,
                 "the lock screen's field to hold the focus")
        shot(d, name)
        d.type_focused(PASSWORD + ENTER)
        d.wait_gone("Session Locked")

    def test_1_after_copy_the_keyboard_is_the_terminals(self):
        d = self.d
        flows.run_in(d, self.session, "clear; echo copy-me")
        flows.wait_screen(d, self.session, r"(?m)^copy-me\s*$")
        d.script(flows.TERMINAL_JS + "terminalOf(arguments[0]).selectAll()", self.session)
        self.menu_item("Copy")
        # No click on the terminal: what is typed next goes to its shell.
        d.type_focused("echo after-$((2+3))" + ENTER)
        flows.wait_screen(d, self.session, r"(?m)^after-5\s*$")
        shot(d, "01-typed-after-copy")

    def test_2_paste_from_another_program_and_type_on(self):
        d = self.d
        flows.run_in(d, self.session, "clear")
        self.copy_in_another_program("echo pasted-$((6*7))")
        self.menu_item("Paste")
        flows.wait_screen(d, self.session, r"echo pasted-\$\(\(6\*7\)\)")
        d.type_focused("-typed" + ENTER)
        flows.wait_screen(d, self.session, r"(?m)^pasted-42-typed\s*$")
        shot(d, "02-pasted-from-another-program")

    def test_3_paste_a_security_code_copied_in_another_program(self):
        d = self.d
        d.click("//header//button[@title='Quorvex-Q7']", "xpath")
        d.click("//*[@role='tab'][normalize-space(.)='Decrypt']", "xpath")
        code = "Q7-code-from-elsewhere-1234"
        self.copy_in_another_program(code)
        d.click("button[aria-label='Paste security code']")
        wait_for(lambda: d.script("return document.querySelector(\"input[placeholder='Enter security code']\").value")
                 == code, 10, "the code in its field")
        shot(d, "03-security-code-pasted")

        # Ctrl+L in a field locks too.
        d.click("input[placeholder='Enter security code']")
        self.lock_and_unlock("04-locked-from-a-field")
        self.assertEqual(d.script("return document.querySelector(\"input[placeholder='Enter security code']\").value"),
                         code)

    def test_4_ctrl_l_in_a_terminal_locks_and_the_shell_gets_nothing(self):
        d = self.d
        self.show_terminal()
        flows.run_in(d, self.session, "clear; echo before-$((3+4))")
        flows.wait_screen(d, self.session, r"(?m)^before-7\s*$")
        # run_in left the focus in the terminal.
        self.lock_and_unlock("05-locked-from-a-terminal")
        flows.run_in(d, self.session, "echo after-$((4+4))")
        flows.wait_screen(d, self.session, r"(?m)^after-8\s*$")
        screen = self.screen()
        # Neither the clear (Ctrl+L) nor the password reached the shell.
        self.assertRegex(screen, r"(?m)^before-7\s*$")
        self.assertNotIn(PASSWORD, screen)
        self.assertRegex(screen, r"(?m)[$#] echo after-\$\(\(4\+4\)\)\s*$", "the command line holds only the command")
        shot(d, "06-terminal-after-unlock")

        # Ctrl+Shift+L from the terminal asks to log out, and the shell gets
        # nothing (it would clear the screen); Escape keeps the session.
        d.press(CTRL, SHIFT, "l")
        d.wait_text("Are you sure you want to logout?")
        shot(d, "07-logout-asked-from-a-terminal")
        d.press(ESCAPE)
        d.wait_gone("Are you sure you want to logout?")
        self.assertEqual(self.screen().rstrip(), screen.rstrip())

    def test_5_a_theme_switch_keeps_the_open_terminals_colours(self):
        d = self.d
        self.show_terminal()
        flows.run_in(d, self.session, "clear; printf '\\033[32mgreen \\033[97mbright-white \\033[30mblack\\033[0m\\n'")
        flows.wait_screen(d, self.session, r"green bright-white black")
        theme = lambda: d.script(flows.TERMINAL_JS + "return terminalOf(arguments[0]).options.theme",  # noqa: E731
                                 self.session)
        before = theme()
        dark = d.script("return document.documentElement.classList.contains('dark')")
        shot(d, "08-theme-before")
        d.click("header.navbar button[aria-label^='Switch to']")
        wait_for(lambda: d.script("return document.documentElement.classList.contains('dark')") != dark, 10,
                 "the other theme")
        after = wait_for(lambda: (t := theme())["background"] != before["background"] and t, 10,
                         "the terminal's new background")
        shot(d, "09-theme-after")
        self.assertEqual({k: after[k] for k in PALETTE}, {k: before[k] for k in PALETTE})
        self.assertEqual([k for k in SURFACE if after[k] == before[k]], [], "surface colours left as they were")
        d.click("header.navbar button[aria-label^='Switch to']")
        wait_for(lambda: theme() == before, 10, "the first theme back")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
