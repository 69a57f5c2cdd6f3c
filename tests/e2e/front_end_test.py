"""The real front end in the real window: first run, login, lock, logout,
profiles and preferences, against real profile databases."""

import glob
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from harness import CTRL, ENTER, SHIFT, TAB, start_app  # noqa: E402
from flows import PASSWORD, fill_create_profile, profile_entry, restart, unlock  # noqa: E402

BINARY = None
ARTIFACTS = None


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


class FrontEndTest(unittest.TestCase):
    """One data folder for the whole class: the tests run in order and build on each other."""

    @classmethod
    def setUpClass(cls):
        cls.app = start_app(cls, BINARY)
        cls.d = cls.app.driver
        cls.d.start()

    def create_profile(self, name):
        fill_create_profile(self.d, name)

    def unlock(self, name):
        unlock(self.d, name)

    def restart(self):
        restart(self.d)

    def assert_window_controls(self):
        """The window has no system title bar: this screen's strip carries the window's buttons,
        each the topmost element where a click lands, and an empty part of it to drag."""
        d = self.d
        for label in ("Minimize", "Maximize", "Close"):
            d.find(f".drag-strip button[aria-label={label}]")
        on_top = d.script("""
            const hit = (el) => { const r = el.getBoundingClientRect();
              return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2); };
            const strip = document.querySelector('.drag-strip');
            const buttons = [...strip.querySelectorAll('button')];
            return buttons.every(b => b.contains(hit(b))) && document.elementFromPoint(innerWidth / 2, 8) === strip;""")
        self.assertTrue(on_top)

    def focused(self):
        return self.d.script("const el = document.activeElement;"
                             "return [el.textContent.trim(), getComputedStyle(el).outlineStyle];")

    def test_1_first_run_to_main_view(self):
        d = self.d
        d.wait_text("Welcome to Orvane")
        self.assertIn("Step 1 of 5", d.text())
        self.assert_window_controls()
        shot(d, "01-tour")
        d.click_text("Next")
        d.wait_text("Core Features")
        d.click_text("Skip Intro")
        d.wait_text("Set up your identity and secure it with a master password.")
        d.click_text("Create Profile")
        d.wait_text("Profile name cannot be empty")
        self.create_profile("Ada Lovelace")
        d.wait_text("Welcome Back")
        self.assert_window_controls()
        shot(d, "02-login")
        self.assertEqual(len(glob.glob(os.path.join(self.app.data_home, "**", "*.db"), recursive=True)), 1)

        d.click(profile_entry("Ada Lovelace"), "xpath")
        d.type("input[type=password]", "wrong-password")
        d.click_text("Unlock Profile")
        d.wait_text("Incorrect password")
        self.assertEqual(d.script("return document.querySelector('input[type=password]').value"), "")
        shot(d, "03-wrong-password")
        d.type("input[type=password]", PASSWORD + "\ue007")
        d.find("header.navbar")
        self.assertIn("Ada Lovelace", d.text())
        shot(d, "04-main-view")

    def test_2_lock_and_unlock(self):
        d = self.d
        d.press(CTRL, "l")
        d.wait_text("Session Locked")
        self.assert_window_controls()
        shot(d, "05-locked")
        d.click_text("Unlock Application")
        d.wait_text("Please enter your password")
        d.type("input[type=password]", PASSWORD)
        d.click_text("Unlock Application")
        d.wait_gone("Session Locked")
        d.find("header.navbar")

    def test_3_settings_and_zoom_survive_a_restart(self):
        d = self.d
        d.press(CTRL, "=")
        d.press(CTRL, "=")
        d.wait_text("125%")
        d.click("button[aria-label='Switch to dark theme']")
        d.click("button[aria-label=Settings]")
        d.wait_text("Customize the look and feel of the application")
        d.click("[aria-label='Select teal accent color']")
        shot(d, "06-settings")
        d.click_text("Cancel")
        accent = "return getComputedStyle(document.documentElement).getPropertyValue('--color-accent').trim()"
        self.assertEqual(d.script(accent), "#14b8a6")
        self.restart()
        d.wait_text("Welcome Back")
        self.assertEqual(d.script("return document.documentElement.classList.contains('dark')"), True)
        self.assertEqual(d.script("return document.documentElement.style.fontSize"), "20px")
        self.unlock("Ada Lovelace")
        self.assertIn("125%", d.text())
        # In the dark theme a placeholder is clearly dimmer than typed text. The engine does not
        # compute pseudo-element styles, so take the colour the page's rules give the field's placeholder.
        text, hint = d.script("""
            const el = document.querySelector('input[placeholder^="Search servers"]');
            const rgb = (c) => c.match(/[\\d.]+/g).slice(0, 3).map(Number);
            const rule = [...document.styleSheets].flatMap(s => [...s.cssRules]).filter(r => r.selectorText &&
              r.selectorText.split(',').some(x => x.includes('::placeholder') &&
                el.matches(x.replace('::placeholder', '').trim() || '*'))).at(-1);
            const probe = el.parentElement.appendChild(document.createElement('span'));
            probe.style.color = rule ? rule.style.color : 'inherit';
            const hint = getComputedStyle(probe).color;
            probe.remove();
            return [rgb(getComputedStyle(el).color), rgb(hint)];""")
        self.assertLess(sum(hint), 0.6 * sum(text), (text, hint))
        self.assertEqual(d.script(accent), "#14b8a6")
        d.press(CTRL, "0")
        d.wait_text("100%")
        shot(d, "07-after-restart")

    def test_4_a_focused_cancel_keeps_the_session(self):
        d = self.d
        d.press(CTRL, SHIFT, "l")
        d.wait_text("Are you sure you want to logout? All active connections will be closed.")
        self.assertEqual(self.focused()[0], "Logout")
        d.press(SHIFT, TAB)
        self.assertEqual(self.focused(), ["Cancel", "solid"])
        shot(d, "08-logout-cancel-focused")
        d.press(ENTER)
        d.wait_gone("Are you sure you want to logout?")
        d.find("header.navbar")
        self.assertEqual(d.invoke("list_servers")[0], "ok")

    def test_4_logout(self):
        d = self.d
        d.press(CTRL, SHIFT, "l")
        d.wait_text("Are you sure you want to logout? All active connections will be closed.")
        shot(d, "08-logout")
        # Enter without moving the focus confirms.
        d.press(ENTER)
        d.wait_toast("Logged out successfully")
        d.wait_text("Welcome Back")
        self.assertEqual(d.invoke("list_servers")[0], "error")

    def test_5_second_profile_then_delete_it(self):
        d = self.d
        d.click_text("Add Profile")
        self.create_profile("Grace Hopper")
        d.wait_text("Enter your master password to unlock")
        self.assertEqual(len(glob.glob(os.path.join(self.app.data_home, "**", "*.db"), recursive=True)), 2)
        d.click_text("Delete this profile")
        d.wait_text("yes i like to remove Grace Hopper")
        d.type("input[placeholder='Enter your password']", PASSWORD)
        d.type("input[placeholder='Type the confirmation text']", "YES I LIKE TO REMOVE GRACE HOPPER")
        shot(d, "09-delete-profile")
        d.click_text("Delete Profile")
        d.wait_gone("Grace Hopper")
        self.assertIn("Ada Lovelace", d.text())
        self.assertEqual(len(glob.glob(os.path.join(self.app.data_home, "**", "*.db"), recursive=True)), 1)
        self.unlock("Ada Lovelace")

    def test_6_the_lock_screen_closes_the_window(self):
        d = self.d
        d.press(CTRL, "l")
        d.wait_text("Session Locked")
        try:
            d.click(".drag-strip button[aria-label=Close]")
        except harness.WebDriverError:
            pass  # the window may be gone before the click is answered
        self.assertEqual(d.app_exit_code(), 0)


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
