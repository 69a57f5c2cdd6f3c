import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { ContainersApp } from "./ContainersApp";

beforeEach(() => useAppStore.setState({ toasts: [] }));

const toasts = () => useAppStore.getState().toasts.map((t) => `${t.type}: ${t.message}`);
const KEY = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ23-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ-0DPV-GN00";
/** The shown recovery key: the element whose whole text is the key. */
const shownKey = () => screen.queryByText((_, el) => el?.tagName === "CODE" && el.textContent === KEY);

function start(handlers: Parameters<typeof installFakeBridge>[0] = {}) {
  const picks: unknown[] = [];
  const bridge = installFakeBridge({
    "plugin:dialog|open": () => picks.shift() ?? null,
    "plugin:dialog|save": () => picks.shift() ?? null,
    "plugin:dialog|message": () => null,
    ...handlers,
  });
  const user = userEvent.setup();
  render(<ContainersApp />);
  return { bridge, user, picks, args: (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args) };
}

describe("encrypt form", () => {
  it("asks for something to encrypt before calling the back end", async () => {
    const { bridge, user } = start();
    await user.click(screen.getByRole("button", { name: "Proceed Encryption" }));
    expect(toasts()).toEqual(["error: Please select files or folders to encrypt"]);
    expect(bridge.names()).not.toContain("encrypt_command");
  });

  it("sends a folder added twice twice, shows the key once and forgets it on Clear", async () => {
    const { user, picks, args } = start({ encrypt_command: () => KEY });
    picks.push(["/home/u/a.txt", "C:\\data\\b.bin"], "/srv/site", "/srv/site", "/tmp/out.enc.q7");
    await user.click(screen.getByRole("button", { name: "Add Files" }));
    await user.click(screen.getByRole("button", { name: "Add Folder" }));
    await user.click(screen.getByRole("button", { name: "Add Folder" }));
    const items = screen.getByRole("region", { name: "Selected Items" });
    expect(within(items).getByText("4 Items")).toBeInTheDocument();
    expect(within(items).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["📄a.txt", "📄b.bin", "📁site", "📁site"]);
    expect(args("plugin:dialog|open")).toEqual([{ options: { multiple: true } }, { options: { directory: true } }, { options: { directory: true } }]);
    await user.click(screen.getByRole("button", { name: "Browse output file" }));
    expect(args("plugin:dialog|save")).toEqual([{ options: { filters: [{ name: "Quorvex", extensions: ["enc.q7"] }] } }]);
    expect(screen.getByPlaceholderText("Output path (e.g. archive.enc.q7)")).toHaveValue("/tmp/out.enc.q7");

    await user.click(screen.getByRole("button", { name: "Proceed Encryption" }));
    expect(await screen.findByRole("region", { name: "Encryption Complete" })).toBeInTheDocument();
    expect(shownKey()).toBeInTheDocument();
    expect(args("encrypt_command")).toEqual([
      { paths: ["/home/u/a.txt", "C:\\data\\b.bin", "/srv/site", "/srv/site"], output: "/tmp/out.enc.q7" },
    ]);
    expect(screen.getByText("Recovery Key (SAVE THIS SECURELY!)")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Copy Key" }));
    expect(await navigator.clipboard.readText()).toBe(KEY);
    expect(toasts()).toEqual(["success: Encryption complete!", "success: Code copied to clipboard"]);

    await user.click(screen.getByRole("button", { name: "Clear" }));
    expect(shownKey()).toBeNull();
    expect(within(items).getByText("0 Items")).toBeInTheDocument();
    expect(screen.getByPlaceholderText("Output path (e.g. archive.enc.q7)")).toHaveValue("");
  });

  it("counts one item in the singular and any other number in the plural, marking folders as folders", async () => {
    const { user, picks } = start();
    picks.push("/srv/site", ["/home/u/a.txt", "/home/u/b.bin"]);
    const items = screen.getByRole("region", { name: "Selected Items" });
    const shown = () => [within(items).getByText(/^\d+ Items?$/).textContent, within(items).queryAllByRole("listitem").map((li) => li.textContent)];
    expect(shown()).toEqual(["0 Items", []]);
    await user.click(screen.getByRole("button", { name: "Add Folder" }));
    expect(shown()).toEqual(["1 Item", ["📁site"]]);
    await user.click(screen.getByRole("button", { name: "Add Files" }));
    expect(shown()).toEqual(["3 Items", ["📁site", "📄a.txt", "📄b.bin"]]);
    await user.click(screen.getByRole("button", { name: "Remove site" }));
    await user.click(screen.getByRole("button", { name: "Remove a.txt" }));
    expect(shown()).toEqual(["1 Item", ["📄b.bin"]]);
  });

  it("wraps the shown key only between its groups, so no group is split across lines", async () => {
    const { user, picks } = start({ encrypt_command: () => KEY });
    picks.push("/srv/site");
    await user.click(screen.getByRole("button", { name: "Add Folder" }));
    await user.click(screen.getByRole("button", { name: "Proceed Encryption" }));
    const key = await waitFor(() => shownKey()!);
    // Each group, with its joining hyphen, is one unit that does not wrap; the only
    // places a line may end are the break opportunities between the units.
    const units = [...key.children].filter((el) => el.tagName !== "WBR");
    expect(units.map((el) => el.textContent)).toEqual(KEY.split("-").map((g, i, all) => (i < all.length - 1 ? `${g}-` : g)));
    for (const unit of units) expect(getComputedStyle(unit).whiteSpace).toBe("nowrap");
    expect(key.querySelectorAll("wbr")).toHaveLength(units.length - 1);
    expect([...key.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent !== "")).toEqual([]);
  });

  it("reports a failure as a toast and a native error box", async () => {
    const { user, picks, args } = start({
      encrypt_command: () => {
        throw "Permission denied";
      },
    });
    picks.push("/root/secret");
    await user.click(screen.getByRole("button", { name: "Add Folder" }));
    await user.click(screen.getByRole("button", { name: "Proceed Encryption" }));
    await waitFor(() => expect(args("plugin:dialog|message")).toEqual([{ message: "Encryption failed: Permission denied", title: "Error", kind: "error" }]));
    expect(toasts()).toEqual(["error: Encryption failed: Permission denied"]);
    expect(args("encrypt_command")).toEqual([{ paths: ["/root/secret"], output: null }]);
  });

  it.each([
    ["Add Files", "Failed to open file dialog: no portal"],
    ["Add Folder", "Failed to open folder dialog: no portal"],
  ])("tells when the picker of %s fails", async (button, message) => {
    const { user } = start({
      "plugin:dialog|open": () => {
        throw "no portal";
      },
    });
    await user.click(screen.getByRole("button", { name: button }));
    expect(toasts()).toEqual([`error: ${message}`]);
  });
});

describe("decrypt form", () => {
  async function decryptTab(user: ReturnType<typeof userEvent.setup>) {
    await user.click(screen.getByRole("tab", { name: "Decrypt" }));
  }

  it.each([
    ["no container", "", "KEY", "error: Please select a Quorvex to decrypt"],
    ["no code", "/tmp/a.enc.q7", "", "error: Please enter the security code"],
  ])("refuses to start with %s", async (_, container, code, message) => {
    const { bridge, user } = start();
    await decryptTab(user);
    if (container) await user.type(screen.getByPlaceholderText("Choose Quorvex..."), container);
    if (code) await user.type(screen.getByPlaceholderText("Enter security code"), code);
    await user.click(screen.getByRole("button", { name: "Proceed" }));
    expect(toasts()).toEqual([message]);
    expect(bridge.names()).not.toContain("decrypt_command");
  });

  it.each([
    ["an empty folder field sends null", "", null, "Same directory as source"],
    ["a chosen folder is sent", "/restore", "/restore", "/restore"],
  ])("restores: %s", async (_, folder, sent, shown) => {
    const { user, picks, args } = start({ decrypt_command: () => null });
    await decryptTab(user);
    picks.push("/tmp/a.enc.q7");
    await user.click(screen.getByRole("button", { name: "Browse container" }));
    expect(args("plugin:dialog|open")).toEqual([{ options: { filters: [{ name: "Quorvex", extensions: ["enc.q7"] }] } }]);
    await user.type(screen.getByPlaceholderText("Enter security code"), " code with spaces ");
    if (folder) await user.type(screen.getByPlaceholderText("Extraction path (optional)"), folder);
    await user.click(screen.getByRole("button", { name: "Proceed" }));
    const card = await screen.findByRole("region", { name: "Extraction Complete" });
    expect(within(card).getByText(shown)).toBeInTheDocument();
    expect(args("decrypt_command")).toEqual([{ container: "/tmp/a.enc.q7", output: sent, recoveryKey: " code with spaces " }]);
    expect(toasts()).toEqual(["success: Decryption complete!"]);
    await user.click(screen.getByRole("button", { name: "Clear" }));
    expect(screen.queryByRole("region", { name: "Extraction Complete" })).toBeNull();
    expect(screen.getByPlaceholderText("Choose Quorvex...")).toHaveValue("");
  });

  it("pastes the code from the clipboard and tells when it cannot", async () => {
    const { user } = start();
    await decryptTab(user);
    await navigator.clipboard.writeText("PASTED");
    await user.click(screen.getByRole("button", { name: "Paste security code" }));
    // The clipboard answers on its own time; the field fills when it has.
    await waitFor(() => expect(screen.getByPlaceholderText("Enter security code")).toHaveValue("PASTED"));
    navigator.clipboard.readText = () => Promise.reject(new Error("denied"));
    await user.click(screen.getByRole("button", { name: "Paste security code" }));
    await waitFor(() => expect(toasts()).toEqual(["error: Failed to read clipboard"]));
  });

  it("reports a wrong key as a toast and a native error box", async () => {
    const { user, args } = start({
      decrypt_command: () => {
        throw "Invalid recovery key";
      },
    });
    await decryptTab(user);
    await user.type(screen.getByPlaceholderText("Choose Quorvex..."), "/tmp/a.enc.q7");
    await user.type(screen.getByPlaceholderText("Enter security code"), "bad");
    await user.click(screen.getByRole("button", { name: "Proceed" }));
    await waitFor(() => expect(args("plugin:dialog|message")).toEqual([{ message: "Decryption failed: Invalid recovery key", title: "Error", kind: "error" }]));
    expect(screen.queryByRole("region", { name: "Extraction Complete" })).toBeNull();
  });
});
