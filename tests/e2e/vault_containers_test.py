"""The vault and container apps in the real window: vault records created,
listed and revealed behind the master password; a folder encrypted into a
container through the native pickers and restored from it with its recovery
key, byte for byte."""

import hashlib
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
import flows  # noqa: E402
from flows import PASSWORD, field  # noqa: E402
from harness import ENTER, TAB, wait_for  # noqa: E402

BINARY = None
ARTIFACTS = None

# WebDriver key codes.
UP, DOWN, END = "\ue013", "\ue015", "\ue010"


def shot(driver, name):
    flows.shot(driver, ARTIFACTS, name)


def tree_digest(root):
    """Every file's relative path, mode and content hash below root, and the folders."""
    seen = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        seen[rel + "/"] = None
        for name in filenames:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                seen[os.path.join(rel, name)] = (os.stat(path).st_mode & 0o777, hashlib.sha256(f.read()).hexdigest())
    return seen


def dialog_button(text):
    return f"//*[@role='dialog']//button[normalize-space(.)={text!r}]"


class VaultContainersTest(unittest.TestCase):
    """The tests run in order on one profile."""

    @classmethod
    def setUpClass(cls):
        flows.start(cls, BINARY, "Ada Lovelace")

    def open_app(self, name):
        self.d.click(f"//header//button[@title={name!r}]", "xpath")

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.app.display.name)
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout.split()

    def native_window(self, title):
        """Waits for the shell's native dialog of that title and gives it the
        keyboard: with no window manager, keys go where the pointer is, and
        only a press inside a window makes it take them. The X server hands
        the dialog its map, the press and the keys sent afterwards in order."""
        window = wait_for(lambda: (self.xdotool("search", "--onlyvisible", "--name", f"^{title}$") or [None])[-1],
                          30, f"the {title} dialog")
        self.xdotool("mousemove", "--window", window, "100", "100", "click", "1")
        return window

    def paste_text(self, text):
        """Puts `text` on the display's clipboard; xclip serves it until the
        display ends."""
        env = dict(os.environ, DISPLAY=self.app.display.name)
        subprocess.run(["xclip", "-selection", "clipboard"], input=text, text=True, env=env, check=True)

    def native_pick(self, opener, path, title):
        """Answers the native folder chooser: the path pasted into its location
        field (opened with the `opener` button), with the closing slash that
        makes it take the folder itself.
        The field completes names as they change, on its own schedule. Typed
        key by key, a completion landing between two keys doubled part of a
        name on a busy machine ("q7work/7work"); pasted, the path arrives in
        one change. A completion after it is selected text, which Delete
        drops. Should the chooser still return another folder, the test, like
        a user, sees the wrong item in the list, removes it and picks again."""
        items = "//section[@aria-label='Selected Items']//li"
        count = "return document.evaluate(arguments[0], document, null, 7).snapshotLength"
        for _ in range(3):
            before = self.d.script(count, items)
            self.d.click_text(opener)
            self.native_window(title)
            self.paste_text(path.rstrip("/") + "/")
            self.xdotool("key", "ctrl+l")
            self.xdotool("key", "ctrl+v")
            time.sleep(0.7)  # the completion, which Delete then drops
            self.xdotool("key", "Delete")
            self.xdotool("key", "Return")
            wait_for(lambda: not self.xdotool("search", "--onlyvisible", "--name", f"^{title}$"), 15,
                     f"the {title} dialog to close")
            wait_for(lambda: self.d.script(count, items) > before, 15, "the picked folder in the list")
            picked = self.d.script("return document.evaluate(arguments[0], document, null, 9).singleNodeValue.title",
                                   f"({items})[last()]")
            if picked == path.replace("~", self.app.workdir, 1):
                return
            print(f"the chooser returned {picked!r}; picking again", file=sys.stderr)
            self.d.click(f"({items})[last()]//button[starts-with(@aria-label,'Remove')]", "xpath")
        raise AssertionError(f"the chooser never returned {path}")

    # -- vault ------------------------------------------------------------

    def test_1_vault_records_created_listed_and_revealed(self):
        d = self.d
        self.open_app("Vault-Q7")
        d.wait_text("VaultQ7 - Secure Knowledgebase")
        shot(d, "01-vault-empty")
        d.click_text("Create Your First Project")
        d.type("input[placeholder='e.g. Production Infrastructure']", "Production")
        d.type("textarea[placeholder='What is this project for?']", "Live cluster")
        d.click("//*[@role='dialog']//button[normalize-space(.)='🐳']", "xpath")
        shot(d, "02-vault-project-form")
        d.click_text("Create project")
        d.wait_toast("Project created successfully")
        d.click("//aside//button[contains(@class,'vault-project-open')][.//*[normalize-space(.)='Production']]", "xpath")
        d.find("//h2[normalize-space(.)='Production']", "xpath")
        shot(d, "03-vault-dashboard")

        # A credential from the dashboard's credentials kind.
        d.click("//*[@role='tab'][starts-with(normalize-space(.),'Credentials')]", "xpath")
        d.click_text("New Credential")
        d.type(field("Name"), "Database", "xpath")
        d.type(field("Username"), "admin", "xpath")
        d.type(field("Password"), "hunter2-secret", "xpath")
        d.type(field("URL"), "postgres://db:5432", "xpath")
        shot(d, "04-vault-credential-form")
        d.click(dialog_button("Save"), "xpath")
        d.wait_toast("Credential saved")
        d.find("//li[contains(@class,'vault-row')][.//*[normalize-space(.)='Database']]", "xpath")

        # An SSH record and an API key from their list tabs.
        d.click("button[aria-label='New Tab']")
        d.click("//*[@role='menuitem'][.//*[normalize-space(.)='SSH Records'] or starts-with(normalize-space(.),'SSH Records')]", "xpath")
        d.click_text("New SSH record")
        d.type(field("Name"), "Bastion", "xpath")
        d.type(field("Host"), "10.0.0.7", "xpath")
        d.type(field("Username"), "ops", "xpath")
        d.type(field("Password"), "ssh-pass", "xpath")
        d.click(dialog_button("Save"), "xpath")
        d.wait_toast("SSH record saved")
        shot(d, "05-vault-ssh-list")
        d.wait_text("ops@10.0.0.7:22")
        shot(d, "05-vault-ssh-list")

        d.click("button[aria-label='New Tab']")
        d.click("//*[@role='menuitem'][starts-with(normalize-space(.),'API Keys')]", "xpath")
        d.click_text("New API key")
        d.type(field("Name"), "Payments", "xpath")
        d.type(field("API Key Value"), "sk_live_123", "xpath")
        d.click(dialog_button("Save"), "xpath")
        d.wait_toast("API key saved")

        # A note in its editor.
        d.click("//*[@role='tab'][normalize-space(.)='Dashboard']", "xpath")
        d.click("//*[@role='tab'][starts-with(normalize-space(.),'Notes')]", "xpath")
        d.click_text("New Note")
        d.type("input[placeholder='Note title...']", "Runbook")
        d.type("textarea[placeholder='Start typing your note here...']", "Restart the workers first.")
        shot(d, "06-vault-note-editor")
        d.click_text("Save")
        d.wait_toast("Note created successfully")

        # What the back end stored, read back through the same commands.
        status, projects = d.invoke("list_vault_projects")
        self.assertEqual(status, "ok", projects)
        project = next(p for p in projects if p["name"] == "Production")
        self.assertEqual((project["description"], project["icon"]), ("Live cluster", "🐳"))
        pid = project["id"]
        creds = d.invoke("list_vault_credentials", {"projectId": pid})[1]
        self.assertEqual([(c["name"], c["username"], c["password"], c["url"]) for c in creds],
                         [("Database", "admin", "hunter2-secret", "postgres://db:5432")])
        ssh = d.invoke("list_vault_ssh_records", {"projectId": pid})[1]
        self.assertEqual([(s["host"], s["port"], s["authType"], s["password"]) for s in ssh],
                         [("10.0.0.7", 22, "password", "ssh-pass")])
        keys = d.invoke("list_vault_api_keys", {"projectId": pid})[1]
        self.assertEqual([k["keyValue"] for k in keys], ["sk_live_123"])
        notes = d.invoke("list_vault_notes", {"projectId": pid})[1]
        self.assertEqual([(n["title"], n["content"]) for n in notes], [("Runbook", "Restart the workers first.")])

        # Listed on the dashboard, the secret hidden until the master password is given.
        d.click("//*[@role='tab'][normalize-space(.)='Dashboard']", "xpath")
        d.click("//*[@role='tab'][starts-with(normalize-space(.),'Credentials')]", "xpath")
        self.assertNotIn("hunter2-secret", d.text())
        d.click("//button[contains(@class,'vault-row-open')][.//*[normalize-space(.)='Database']]", "xpath")
        secret = field("Password")
        self.assertEqual(d.script("return document.evaluate(arguments[0], document, null, 9, null)"
                                  ".singleNodeValue.type", secret), "password")
        d.click("button[aria-label='Show Password']")
        d.wait_text("Confirm Master Password")
        d.type("//*[@role='dialog'][.//*[normalize-space(.)='Confirm Master Password']]//input", "not-it", "xpath")
        d.press(ENTER)
        d.find("//*[@role='dialog']//*[@role='alert']", "xpath")
        shot(d, "07-vault-reveal-refused")
        d.click(dialog_button("Cancel") + "[ancestor::*[@role='dialog'][.//*[normalize-space(.)='Confirm Master Password']]]", "xpath")
        d.wait_gone("Confirm Master Password")
        d.click("button[aria-label='Show Password']")
        d.type("//*[@role='dialog'][.//*[normalize-space(.)='Confirm Master Password']]//input", PASSWORD, "xpath")
        d.press(ENTER)
        wait_for(lambda: d.script("return document.evaluate(arguments[0], document, null, 9, null)"
                                  ".singleNodeValue.type", secret) == "text", 15, "the password to show")
        self.assertEqual(d.script("return document.evaluate(arguments[0], document, null, 9, null)"
                                  ".singleNodeValue.value", secret), "hunter2-secret")
        shot(d, "08-vault-revealed")
        d.click(dialog_button("Cancel"), "xpath")

    def credentials_tab(self, project, count, prefix, digits):
        """A new project of `count` credentials, made through the commands
        (`prefix` and the number with `digits` digits, user "user" and the
        number, URL https://h<number>.example), open on its Credentials tab."""
        d = self.d
        self.open_app("Vault-Q7")
        d.click("//aside//*[@role='tab'][normalize-space(.)='Projects']", "xpath")
        d.click_text("New Project")
        d.type("input[placeholder='e.g. Production Infrastructure']", project)
        d.click_text("Create project")
        d.wait_toast("Project created successfully")
        status, projects = d.invoke("list_vault_projects")
        self.assertEqual(status, "ok", projects)
        pid = next(p["id"] for p in projects if p["name"] == project)
        # A few hundred a script, each well inside the driver's time limit for one.
        for start in range(0, count, 250):
            made = d.async_script("""
                const [projectId, start, end, prefix, digits] = arguments;
                (async () => {
                  for (let i = start; i < end; i += 50) {
                    const batch = [];
                    for (let j = i; j < Math.min(end, i + 50); j++)
                      batch.push(window.__ORVANE__.invoke('create_vault_credential', {input: {projectId,
                        name: prefix + ' ' + String(j).padStart(digits, '0'), username: 'user' + j, password: 'pw' + j,
                        url: 'https://h' + j + '.example'}}));
                    await Promise.all(batch);
                  }
                  done('ok');
                })().catch((e) => done('error: ' + e));""", pid, start, min(count, start + 250), prefix, digits)
            self.assertEqual(made, "ok")
        d.click(f"//aside//button[contains(@class,'vault-project-open')][.//*[normalize-space(.)={project!r}]]", "xpath")
        d.find(f"//h2[normalize-space(.)={project!r}]", "xpath")
        d.click("button[aria-label='New Tab']")
        d.click("//*[@role='menuitem'][starts-with(normalize-space(.),'Credentials')]", "xpath")

    def test_3_long_credentials_list(self):
        """A list tab of several screens of credentials: the count and the
        first rows show, scrolling reaches the last one, a search finds one,
        and only the rows in view are in the page."""
        d = self.d
        count = 400
        self.credentials_tab("Fleet", count, "Host", 3)
        grid = "//*[@role='grid'][@aria-label='All Credentials']"
        d.find(f"{grid}//li[@role='row'][.//*[normalize-space(.)='Host 000']]", "xpath")
        d.find(f"//*[contains(@class,'vault-list')][.//{grid[2:]}]//*[contains(@class,'vault-count')][normalize-space(.)='{count}']",
               "xpath")
        self.assertEqual(d.script("return document.evaluate(arguments[0], document, null, 9).singleNodeValue"
                                  ".getAttribute('aria-rowcount')", grid), str(count))
        drawn = "return document.evaluate(arguments[0], document, null, 7).snapshotLength"
        rows = d.script(drawn, f"{grid}//li[@role='row']")
        self.assertLess(rows, count // 2)
        # The first rows are laid out one under another, each fully inside the list.
        boxes = d.script("""
            const list = document.evaluate(arguments[0], document, null, 9).singleNodeValue;
            const view = list.getBoundingClientRect();
            return [...list.querySelectorAll('li[role=row]')].slice(0, 5).map((r) => {
              const b = r.getBoundingClientRect(), t = r.querySelector('.vault-row-title').getBoundingClientRect(),
                    s = r.querySelector('.vault-row-sub').getBoundingClientRect();
              return [b.top - view.top, b.bottom - b.top, t.bottom <= s.top + 1, s.bottom <= b.bottom];
            });""", grid)
        self.assertEqual([b[2:] for b in boxes], [[True, True]] * 5, boxes)
        self.assertTrue(all(abs(boxes[i + 1][0] - boxes[i][0] - boxes[i][1]) < 1 for i in range(4)), boxes)
        d.settle()
        shot(d, "20-vault-long-list-light")

        d.on_script(grid, "arguments[0].scrollTop = arguments[0].scrollHeight", using="xpath")
        d.find(f"{grid}//li[@role='row'][.//*[normalize-space(.)='Host {count - 1:03d}']]", "xpath")
        self.assertLess(d.script(drawn, f"{grid}//li[@role='row']"), count // 2)
        d.click("button[aria-label='Switch to dark theme']")
        wait_for(lambda: d.script("return document.documentElement.classList.contains('dark')"), 10, "the dark theme")
        shot(d, "21-vault-long-list-dark")

        d.type("input[aria-label='Search credentials']", "user321")
        wait_for(lambda: d.script(drawn, f"{grid}//li[@role='row']") == 1, 10, "one row found")
        d.find(f"{grid}//li[@role='row'][.//*[normalize-space(.)='Host 321']]", "xpath")
        shot(d, "22-vault-long-list-search")
        d.click("button[aria-label='Switch to light theme']")

    def test_4_keys_keep_their_place_after_a_delete(self):
        """In a list of 2,000 credentials, a confirmed delete leaves the focus
        on the list with the next row selected (the one before, at the end),
        so Up and Down go on from there without a click."""
        d = self.d
        count = 2000
        self.credentials_tab("Depot", count, "Cred", 4)
        grid = "//*[@role='grid'][@aria-label='All Credentials']"

        def row(name):
            return f"{grid}//li[@role='row'][.//*[normalize-space(.)={name!r}]]"

        d.find(row("Cred 0000"), "xpath")
        # The list shown (another project's list tab may be in the page, hidden).
        shown = """const list = [...document.querySelectorAll('[role=grid][aria-label="All Credentials"]')]
                     .find((e) => e.offsetParent !== null);"""

        def state():
            """Whether the focus is in the list, the selected row, the count."""
            return d.script(shown + """
                const sel = list.querySelector('li[aria-selected=true] .vault-row-title');
                return [list.contains(document.activeElement), sel ? sel.textContent : null,
                        list.closest('.vault-list').querySelector('.vault-count').textContent];""")

        def delete(name, left, confirm_with_keys):
            d.click(f"{row(name)}//button[normalize-space(.)='Delete']", "xpath")
            d.find(dialog_button("Delete"), "xpath")
            if confirm_with_keys:
                d.press(TAB)
                d.press(ENTER)
            else:
                d.click(dialog_button("Delete"), "xpath")
            wait_for(lambda: state()[2] == str(left), 15, f"{left} credentials listed")

        d.click(row("Cred 0005"), "xpath")
        delete("Cred 0005", count - 1, False)
        self.assertEqual(state(), [True, "Cred 0006", str(count - 1)])
        shot(d, "23-vault-after-delete-light")
        d.press(DOWN)
        wait_for(lambda: state()[1] == "Cred 0007", 5, "Down to move on from the next row")

        d.click("button[aria-label='Switch to dark theme']")
        wait_for(lambda: d.script("return document.documentElement.classList.contains('dark')"), 10, "the dark theme")
        d.click(row("Cred 0007"), "xpath")
        d.press(END)
        wait_for(lambda: state()[1] == f"Cred {count - 1}", 5, "End to select the last row")
        delete(f"Cred {count - 1}", count - 2, True)
        self.assertEqual(state(), [True, f"Cred {count - 2}", str(count - 2)])
        shot(d, "24-vault-after-delete-last-dark")
        d.press(UP)
        wait_for(lambda: state()[1] == f"Cred {count - 3}", 5, "Up to move on from the row before")
        d.click("button[aria-label='Switch to light theme']")

    # -- containers -------------------------------------------------------

    def test_2_folder_encrypted_and_restored_byte_exact(self):
        d = self.d
        # Below the app's home, typed as "~/...": few names there for the chooser to complete.
        work = os.path.join(self.app.workdir, "q7work")
        os.mkdir(work)
        source = os.path.join(work, "payload")
        os.makedirs(os.path.join(source, "nested", "deeper"))
        with open(os.path.join(source, "all-bytes.bin"), "wb") as f:
            f.write(bytes(range(256)) * 4096 + b"\r\n\x00")
        with open(os.path.join(source, "nested", "notes.txt"), "w") as f:
            f.write("héllo, wörld\n")
        with open(os.path.join(source, "nested", "deeper", "random.bin"), "wb") as f:
            f.write(os.urandom(3 * 1024 * 1024 + 17))
        os.chmod(os.path.join(source, "nested", "notes.txt"), 0o600)
        open(os.path.join(source, "empty"), "w").close()
        container = os.path.join(work, "backup.enc.q7")
        restore = os.path.join(work, "restored")
        os.mkdir(restore)

        self.open_app("Quorvex-Q7")
        d.wait_text("Proceed Encryption")
        shot(d, "10-containers-encrypt")
        d.click_text("Proceed Encryption")
        d.wait_toast("Please select files or folders to encrypt")

        self.native_pick("Add Folder", "~/q7work/payload", "Open")
        d.find(f"//li[@title={source!r}]", "xpath")
        # A chosen folder is marked as one, and one item is counted in the singular.
        self.assertEqual(d.script("""
            const items = document.querySelector("section[aria-label='Selected Items']");
            return [items.querySelector('.containers-count').textContent,
                    [...items.querySelectorAll('li')].map((li) => li.firstElementChild.textContent)];"""),
            ["1 Item", ["\U0001F4C1"]])
        d.type("input[placeholder='Output path (e.g. archive.enc.q7)']", container)
        shot(d, "11-containers-selected")
        d.click_text("Proceed Encryption")
        wait_for(lambda: "Encryption Complete" in d.text() or "Encryption failed" in d.text(), 60, "the encryption")
        self.assertNotIn("Encryption failed", d.text())
        key = d.script("return document.querySelector('.containers-key').textContent")
        self.assertTrue(key and len(key.strip()) >= 50, key)
        # Copied by hand, so a line of the shown key ends only between groups, never inside one.
        lines = d.script("""
            const el = document.querySelector('.containers-key');
            const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
            const lines = new Map();
            for (let n; (n = walker.nextNode());) for (let i = 0; i < n.length; i++) {
              const range = document.createRange(); range.setStart(n, i); range.setEnd(n, i + 1);
              const top = Math.round(range.getBoundingClientRect().top);
              lines.set(top, (lines.get(top) || '') + n.data[i]);
            }
            return [...lines.entries()].sort((a, b) => a[0] - b[0]).map(e => e[1]);""")
        self.assertEqual("".join(lines), key)
        self.assertTrue(all(line.endswith("-") for line in lines[:-1]), lines)
        self.assertTrue(os.path.isfile(container))
        shot(d, "12-containers-key")

        d.click("//*[@role='tab'][normalize-space(.)='Decrypt']", "xpath")
        d.type("input[placeholder='Choose Quorvex...']", container)
        d.type("input[placeholder='Enter security code']", "A" + key[1:] if key[0] != "A" else "B" + key[1:])
        d.type("input[placeholder='Extraction path (optional)']", restore)
        d.click_text("Proceed")
        # A wrong key: the toast, then the native error box, answered here.
        self.native_window("Error")
        d.wait_toast("Decryption failed: ")
        self.xdotool("key", "Return")
        wait_for(lambda: not self.xdotool("search", "--onlyvisible", "--name", "^Error$"), 15, "the error box to close")
        self.assertEqual(os.listdir(restore), [])

        d.click_text("Clear")
        d.type("input[placeholder='Choose Quorvex...']", container)
        d.type("input[placeholder='Enter security code']", key)
        d.type("input[placeholder='Extraction path (optional)']", restore)
        d.click_text("Proceed")
        d.wait_text("Extraction Complete", timeout=60)
        shot(d, "13-containers-restored")
        self.assertEqual(os.listdir(restore), ["payload"])
        self.assertEqual(tree_digest(os.path.join(restore, "payload")), tree_digest(source))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    harness.main(sys.modules[__name__])
