"""Every screen of the real window at 1600x1000, in the light and the dark
theme, left as screenshots in the artifacts folder to be looked at: the tour,
the login screens, each app of a server's workspace against a real sshd, the
vault and its kinds of records, containers, settings and the main dialogs.
Where a fault of the layout shows in the boxes the engine computes, it is
checked: what a toast covers, the tour's buttons staying put, the login close
button clear of the window's own, controls drawn by the app in both themes."""

import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from flows import PASSWORD, field, server_row  # noqa: E402
from harness import CTRL, ESCAPE, SHIFT, wait_for  # noqa: E402

BINARY = None
ARTIFACTS = None

WIDTH, HEIGHT = 1600, 1000

# Boxes of elements as [left, top, right, bottom]; xpath or css alike.
BOXES = """
    const [query] = arguments;
    const found = query.startsWith('/') || query.startsWith('(')
      ? (() => { const r = document.evaluate(query, document, null, 7, null);
                 return [...Array(r.snapshotLength).keys()].map(i => r.snapshotItem(i)); })()
      : [...document.querySelectorAll(query)];
    return found.filter(el => el.getClientRects().length > 0).map(el => {
      const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; });
"""


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def inside(inner, outer):
    return inner[0] >= outer[0] and inner[1] >= outer[1] and inner[2] <= outer[2] and inner[3] <= outer[3]


def panel():
    """The tab panel on screen."""
    return "//*[@role='tabpanel'][not(contains(@style,'display: none'))]"


def dialog_button(text):
    return f"//*[@role='dialog']//button[normalize-space(.)={text!r}]"


class ScreensTest(unittest.TestCase):
    """In order, on one profile: the light theme first, then the dark one."""

    @classmethod
    def setUpClass(cls):
        cls.sshd = flows.SshServer()
        cls.addClassCleanup(cls.sshd.close)
        cls.app = harness.start_app(cls, BINARY)
        cls.d = cls.app.driver
        cls.d.start()
        cls.d.set_window_size(WIDTH, HEIGHT)
        cls.count = 0

    # -- helpers ------------------------------------------------------------

    def snap(self, theme, name):
        ScreensTest.count += 1
        flows.shot(self.d, ARTIFACTS, f"{theme}-{ScreensTest.count:02d}-{name}")

    def snap_dialog(self, theme, name, shown, button):
        """The open dialog that shows `shown`, then closed with its `button`."""
        self.d.wait_text(shown)
        self.snap(theme, name)
        self.d.click(dialog_button(button), "xpath")
        self.d.wait_gone(shown)

    def boxes(self, query):
        return self.d.script(BOXES, query)

    def box(self, query):
        found = wait_for(lambda: self.boxes(query), 10, f"the box of {query}")
        return found[0]

    def theme(self):
        return "dark" if self.d.script("return document.documentElement.classList.contains('dark')") else "light"

    def open_app(self, name):
        self.d.click(f"//header//button[@title={name!r}]", "xpath")

    def escape(self, gone):
        self.d.press(ESCAPE)
        self.d.wait_gone(gone)

    def assert_controls_drawn_by_the_app(self, where):
        """Checkboxes, radio buttons and selects on screen follow the theme: the
        engine's native drawing (white boxes, the toolkit's blue) is switched off."""
        native = self.d.script("""
            return [...document.querySelectorAll('input[type=checkbox], input[type=radio], select')]
              .filter(el => el.getClientRects().length > 0 && getComputedStyle(el).opacity !== '0')
              .filter(el => getComputedStyle(el).appearance !== 'none')
              .map(el => el.outerHTML.slice(0, 120));""")
        with self.subTest(check="controls drawn by the app", where=where):
            self.assertEqual(native, [])

    def assert_toast_clear_of(self, where, all_shown=False):
        """No toast covered the controls COVER_WATCH watches since it started;
        with `all_shown`, in the frames that show them all (a view opening)."""
        flows.assert_uncovered(self, flows.cover_log(self.d, shown=1), f"toasts clear of controls: {where}",
                               all_shown=all_shown)

    def assert_search_icons_inside(self, where):
        """The magnifier of every search field on screen lies within the field."""
        pairs = wait_for(lambda: self.d.script("""
            const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
            return [...document.querySelectorAll('.vault-search')].filter(el => el.getClientRects().length > 0)
              .map(el => [box(el.querySelector('svg')), box(el.querySelector('input'))]);"""), 10, "a search field")
        with self.subTest(check="search icon inside its input", where=where):
            self.assertEqual([p for p in pairs if not inside(*p)], [])

    def walk_tour(self, theme):
        """Every slide; the navigation buttons stay where they were on the first."""
        d = self.d
        d.wait_text("Welcome to Orvane")
        places = []
        for step in range(1, 6):
            d.wait_text(f"Step {step} of 5")
            d.settle()
            self.snap(theme, f"tour-{step}")
            nxt = "Get Started" if step == 5 else "Next"
            places.append((self.box(f"//div[contains(@class,'tour-nav')]//button[normalize-space(.)={nxt!r}]"),
                           self.box(".tour-dots")))
            if step > 1:
                places[-1] += (self.box("//div[contains(@class,'tour-nav')]//button[normalize-space(.)='Back']"),)
            if step < 5:
                d.click_text("Next")
        with self.subTest(check="the tour's buttons stay put", theme=theme):
            for step, place in enumerate(places[1:], 2):
                self.assertEqual(place[:2], places[0], f"Next or the dots moved on slide {step}")
                self.assertEqual(place[2][1:], places[1][2][1:], f"Back moved on slide {step}")
        d.click_text("Get Started")

    def assert_login_close_clear(self):
        own = self.box(".auth-close")
        window = self.box(".drag-strip button[aria-label=Close]")
        with self.subTest(check="login close clear of the window's close"):
            self.assertFalse(overlap(own, window), f"Close Application {own} overlaps the window's close {window}")

    # -- the road -----------------------------------------------------------

    def test_1_first_run_light(self):
        d = self.d
        self.walk_tour("light")
        d.wait_text("Set up your identity and secure it with a master password.")
        self.snap("light", "create-profile")
        flows.fill_create_profile(d, "Ada Lovelace")
        d.wait_text("Welcome Back")
        self.assert_login_close_clear()
        self.snap("light", "login")
        d.click(flows.profile_entry("Ada Lovelace"), "xpath")
        d.wait_text("Enter your master password to unlock")
        self.assert_login_close_clear()
        self.snap("light", "login-password")
        d.type("input[type=password]", PASSWORD)
        d.click_text("Unlock Profile")
        d.find("header.navbar")

    def walk(self, theme):
        d = self.d
        first = theme == "light"
        self.open_app("ZazaduzI7")
        d.click_text("Servers")
        self.snap(theme, "servers")

        # The server form: selects, a checkbox and radio buttons.
        if first:
            flows.add_server(d, self.sshd, "box", "password", lambda n: self.snap(theme, "server-form"))
        else:
            d.click("button[title='Add Server']")
            d.wait_text("Add New Server")
            d.click("//label[contains(@class,'auth-option')][normalize-space(.)='Private Key']", "xpath")
            self.assert_controls_drawn_by_the_app("server form")
            self.snap(theme, "server-form")
            self.escape("Add New Server")
        d.click_text("Servers")
        d.click(server_row("box"), "xpath")
        d.wait_text("Choose what you'd like to open")
        self.snap(theme, "workspace-chooser")
        d.click_text("Terminal")
        session = flows.visible_terminal(d)
        flows.wait_screen(d, session, r"\$ ?$|\$ ", 15)
        self.snap(theme, "terminal")

        def new_tab(label, ready):
            d.click("//button[contains(@class,'ws-bar-btn')][contains(.,'New Tab')]", "xpath")
            d.click(f"//button[@role='menuitem'][contains(.,{label!r})]", "xpath")
            d.wait_text(ready, 30)

        new_tab("SFTP Browser", "Name")
        wait_for(lambda: "Loading" not in (d.text() or ""), 20, "the listing")
        self.assert_controls_drawn_by_the_app("file manager")
        self.snap(theme, "file-manager")

        new_tab("Tools", "No Port Forwards")
        self.snap(theme, "tools-port-forwarding")
        d.click_text("Add Forward")
        d.wait_text("Profile Name:")
        self.assert_controls_drawn_by_the_app("port-forward form")
        self.snap(theme, "tools-port-forward-form")
        d.click_text("Cancel")
        d.click(f"{panel()}//button[@role='tab'][normalize-space(.)='SSH Key Gen']", "xpath")
        d.on_script(field("Key Type:"),
                    "const s = arguments[0]; s.value = 'ed25519'; s.dispatchEvent(new Event('change', {bubbles: true}));",
                    using="xpath")
        flows.watch_cover(d, [f"{panel()}//button[normalize-space(.)='Download']", ".ws-footer-close"])
        d.click_text("Generate SSH Key Pair")
        d.wait_toast("SSH key pair generated successfully", 30)
        self.assert_toast_clear_of("key downloads and footer")
        self.assert_controls_drawn_by_the_app("key generator")
        self.snap(theme, "tools-key-gen")
        d.click(f"{panel()}//button[@role='tab'][normalize-space(.)='Password Generator']", "xpath")
        wait_for(lambda: d.script("return document.querySelector('input[aria-label=\"Password\"]')?.value"), 15,
                 "a password")
        self.assert_controls_drawn_by_the_app("password generator")
        self.snap(theme, "tools-password")

        new_tab("Server Insights", "Server Insights")
        d.wait_text(socket.gethostname(), 30)
        self.assert_controls_drawn_by_the_app("insights")
        self.snap(theme, "insights")

        d.click(".ws-footer-close")
        self.snap_dialog(theme, "close-workspace-dialog", "Close Workspace?", "Close Workspace")

        self.walk_vault(theme)

        self.open_app("Quorvex-Q7")
        d.click("//*[@role='tab'][normalize-space(.)='Encrypt']", "xpath")
        d.wait_text("Proceed Encryption")
        self.snap(theme, "containers-encrypt")
        d.click("//*[@role='tab'][normalize-space(.)='Decrypt']", "xpath")
        self.snap(theme, "containers-decrypt")
        for name in ("Dodora-Z7", "Dorirori-D7"):
            self.open_app(name)
            self.snap(theme, name.lower())
        self.open_app("ZazaduzI7")

        self.walk_settings(theme)

        d.press(CTRL, "l")
        d.wait_text("Session Locked")
        self.snap(theme, "locked")
        d.click_text("Unlock Application")
        d.type("input[type=password]", PASSWORD)
        d.click_text("Unlock Application")
        d.wait_gone("Session Locked")

        d.press(CTRL, SHIFT, "l")
        self.snap_dialog(theme, "logout-dialog", "Are you sure you want to logout?", "Cancel")

    def walk_vault(self, theme):
        d = self.d
        self.open_app("Vault-Q7")
        d.wait_text("VaultQ7 - Secure Knowledgebase")
        self.snap(theme, "vault")
        project = f"Production {theme}"
        d.click_text("Projects")
        d.click("//button[normalize-space(.)='Create Your First Project' or normalize-space(.)='New Project']", "xpath")
        d.type("input[placeholder='e.g. Production Infrastructure']", project)
        self.snap(theme, "vault-project-form")
        # Opened at once, with the project's toast still up.
        flows.watch_cover(d, [".vault-footer button"])
        flows.on_toast(d, "Project created successfully",
                       [f"//aside//button[contains(@class,'vault-project-open')][.//*[normalize-space(.)={project!r}]]"])
        d.click_text("Create project")
        d.wait_toast("Project created successfully")
        flows.wait_on_toast(d)
        d.find(f"//h2[normalize-space(.)={project!r}]", "xpath")
        self.assert_toast_clear_of("vault footer", all_shown=True)
        self.snap(theme, "vault-dashboard")
        d.click_text("Projects")
        self.assert_search_icons_inside("projects")

        kinds = (("Credentials", "Credential"), ("SSH Records", "SSH record"), ("API Keys", "API key"),
                 ("Commands", "Command"))
        for title, singular in kinds:
            d.click("button[aria-label='New Tab']")
            d.click(f"//*[@role='menuitem'][starts-with(normalize-space(.),{title!r})]", "xpath")
            d.wait_text(f"All {title}")
            self.assert_search_icons_inside(title)
            d.click_text(f"New {singular}")
            d.find("//*[@role='dialog']", "xpath")
            self.assert_controls_drawn_by_the_app(f"{singular} form")
            self.snap(theme, f"vault-{singular.lower().replace(' ', '-')}-form")
            d.click(dialog_button("Cancel"), "xpath")
            self.snap(theme, f"vault-{title.lower().replace(' ', '-')}")
        d.click("button[aria-label='New Tab']")
        d.click("//*[@role='menuitem'][starts-with(normalize-space(.),'Notes')]", "xpath")
        d.click_text("New Note")
        d.type("input[placeholder='Note title...']", "Runbook")
        d.type("textarea[placeholder='Start typing your note here...']", "Restart the workers first.")
        self.snap(theme, "vault-note-editor")
        flows.watch_cover(d, [".vault-footer button"])
        d.click_text("Save")
        d.wait_toast("Note created successfully")
        self.assert_toast_clear_of("vault footer")
        d.click(".vault-footer button")
        self.snap_dialog(theme, "vault-close-workspace-dialog", "Close Workspace?", "Close Workspace")

    def walk_settings(self, theme):
        d = self.d
        d.click("button[aria-label=Settings]")
        d.click("//*[@role='tab'][normalize-space(.)='Appearance']", "xpath")  # it opens on the page last shown
        d.wait_text("Customize the look and feel of the application")
        # At this window's height the first page shows whole, its preview too, above the dialog's footer.
        d.settle()
        preview, content, footer = self.box(".settings-preview"), self.box(".settings-content"), self.box(".settings-footer")
        with self.subTest(check="settings preview seen whole", theme=theme):
            self.assertTrue(inside(preview, content) and preview[3] <= footer[1],
                            f"the preview {preview} is clipped (content {content}, footer {footer})")
        self.snap(theme, "settings-appearance")
        for page in ("Editor", "External Editor", "Security", "Backup & Restore"):
            d.click(f"//*[@role='tab'][normalize-space(.)={page!r}]", "xpath")
            self.assert_controls_drawn_by_the_app(f"settings {page}")
            self.snap(theme, f"settings-{page.split()[0].lower()}")
        d.click("button[aria-label='Close settings']")
        d.wait_gone("Customize the look and feel of the application")

    def test_2_every_screen_light(self):
        self.assertEqual(self.theme(), "light")
        self.walk("light")

    def test_3_every_screen_dark(self):
        self.d.click("button[aria-label='Switch to dark theme']")
        self.assertEqual(self.theme(), "dark")
        self.walk("dark")

    def test_4_login_reset_and_tour_dark(self):
        d = self.d
        self.assertEqual(self.theme(), "dark")
        d.press(CTRL, SHIFT, "l")
        d.wait_text("Are you sure you want to logout?")
        d.click(dialog_button("Logout"), "xpath")
        d.wait_text("Welcome Back")
        self.assert_login_close_clear()
        self.snap("dark", "login")
        d.click(flows.profile_entry("Ada Lovelace"), "xpath")
        d.wait_text("Enter your master password to unlock")
        self.snap("dark", "login-password")
        d.click_text("Delete this profile")
        d.find("//*[@role='dialog']", "xpath")
        self.snap("dark", "delete-profile-dialog")
        d.click(dialog_button("Cancel"), "xpath")
        d.click_text("Forgot your password?")
        d.wait_text("Reset Master Password")
        self.snap("dark", "reset-dialog")
        d.click(dialog_button("Reset Database"), "xpath")
        # The page starts again from the beginning, with no profile: the tour.
        self.walk_tour("dark")
        d.wait_text("Set up your identity and secure it with a master password.")
        self.snap("dark", "create-profile")


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
