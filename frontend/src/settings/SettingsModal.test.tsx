import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { EditorPreferences } from "../api/types";
import { installFakeBridge } from "../test/fakeBridge";
import { useAppStore } from "../store/appStore";
import { type AppPreferences, defaultPreferences, readPreferences } from "../store/preferences";
import { SettingsModal } from "./SettingsModal";

type Handlers = Parameters<typeof installFakeBridge>[0];

const backEndPrefs: EditorPreferences = {
  enabled: true,
  editorType: "vscode",
  customCommand: null,
  autoSync: false,
  cleanupOnClose: true,
};

function seed(preferences: Partial<AppPreferences> = {}, zoomLevel = 1) {
  useAppStore.setState({
    theme: "light",
    zoomLevel,
    preferences: { ...defaultPreferences, ...preferences },
    toasts: [],
  });
}

// By default the back end has no editor preferences to offer, so the draft keeps the stored ones.
function open(handlers: Handlers = {}) {
  const bridge = installFakeBridge({
    get_editor_preferences: () => {
      throw "no profile";
    },
    save_editor_preferences: () => null,
    ...handlers,
  });
  const onClose = vi.fn();
  const user = userEvent.setup();
  const view = render(<SettingsModal onClose={onClose} />);
  return { bridge, onClose, user, view };
}

const tab = (name: string) => screen.getByRole("tab", { name });
const saveButton = () => screen.getByRole("button", { name: "Save" });
const storedPreferences = () => localStorage.getItem("appPreferences");
const editorSaves = (calls: { cmd: string; args: Record<string, unknown> }[]) =>
  calls.filter((c) => c.cmd === "save_editor_preferences");

beforeEach(() => seed());

describe("SettingsModal drafting and saving", () => {
  it("takes the back end's external-editor preferences into the draft", async () => {
    seed({ externalEditorType: "sublime", externalEditorCustomCommand: "subl {file}", externalEditorAutoSync: false });
    const { user } = open({
      get_editor_preferences: () => ({ ...backEndPrefs, editorType: "custom", customCommand: null, autoSync: true }),
    });
    await user.click(tab("External Editor"));

    await waitFor(() => expect(screen.getByLabelText("Editor Type")).toHaveValue("custom"));
    expect(screen.getByLabelText("Custom Editor Command")).toHaveValue("");
    expect(screen.getByRole("switch", { name: "Automatically sync changes from external editor" })).toBeChecked();
    // Taking the back end's copy is not an edit of the user's.
    expect(screen.queryByText("You have unsaved changes")).not.toBeInTheDocument();
  });

  it("does not let a late answer from the back end overwrite the user's edit", async () => {
    let answer!: (p: EditorPreferences) => void;
    const { user } = open({ get_editor_preferences: () => new Promise((r) => (answer = r)) });
    await user.click(tab("External Editor"));
    await user.click(screen.getByRole("switch", { name: "Enable external editor integration" }));

    answer({ ...backEndPrefs, enabled: true, autoSync: true });
    await waitFor(() =>
      expect(screen.getByRole("switch", { name: "Enable external editor integration" })).not.toBeChecked(),
    );
    await user.click(screen.getByRole("switch", { name: "Enable external editor integration" }));
    // Fields the user left alone still take the back end's values.
    expect(screen.getByRole("switch", { name: "Automatically sync changes from external editor" })).toBeChecked();
  });

  it("saves the front-end preferences and sends the editor preferences to the back end", async () => {
    const { user, bridge, onClose } = open({ get_editor_preferences: () => backEndPrefs });
    await user.click(tab("Editor"));
    fireEvent.change(screen.getByLabelText("Autosave Delay (milliseconds)"), { target: { value: "3000" } });
    await user.click(tab("External Editor"));
    await user.selectOptions(await screen.findByLabelText("Editor Type"), "custom");
    await user.type(screen.getByLabelText("Custom Editor Command"), "  code --wait {{file}  ");
    await user.click(screen.getByRole("switch", { name: "Automatically sync changes from external editor" }));
    await user.click(saveButton());

    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(editorSaves(bridge.calls)).toEqual([
      {
        cmd: "save_editor_preferences",
        args: {
          preferences: {
            enabled: true,
            editorType: "custom",
            customCommand: "code --wait {file}",
            autoSync: true,
            cleanupOnClose: true,
          },
        },
      },
    ]);
    const expected = {
      ...defaultPreferences,
      autosaveDelay: 3000,
      externalEditorType: "custom",
      externalEditorCustomCommand: "code --wait {file}",
      externalEditorAutoSync: true,
    };
    expect(useAppStore.getState().preferences).toEqual(expected);
    // What a reload reads back; the theme lives under its own key, not in the record.
    expect(readPreferences()).toEqual(expected);
    expect(JSON.parse(storedPreferences()!)).not.toHaveProperty("theme");
  });

  it("ignores failures of both editor-preference calls and saves regardless", async () => {
    seed({ externalEditorType: "atom" });
    const { user, bridge, onClose } = open({
      save_editor_preferences: () => {
        throw "database is locked";
      },
    });
    await user.click(tab("Security"));
    await user.click(screen.getByRole("switch", { name: "Enable auto-lock after inactivity" }));
    await user.click(saveButton());

    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(readPreferences()).toEqual({ ...defaultPreferences, externalEditorType: "atom", autoLockEnabled: true });
    expect(editorSaves(bridge.calls)[0].args.preferences).toEqual({
      enabled: true,
      editorType: "atom",
      customCommand: null,
      autoSync: false,
      cleanupOnClose: true,
    });
  });

  it("enables Save only after an edit, and Cancel or Escape close without saving", async () => {
    const { user, bridge, onClose } = open();
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeInTheDocument();
    expect(saveButton()).toBeDisabled();
    expect(screen.queryByText("You have unsaved changes")).not.toBeInTheDocument();

    await user.click(tab("Editor"));
    fireEvent.change(screen.getByLabelText("Autosave Delay (milliseconds)"), { target: { value: "" } });
    // An emptied number field stays empty: no "0" for the next keys to follow.
    expect(screen.getByLabelText("Autosave Delay (milliseconds)")).toHaveValue(null);
    expect(screen.getByText("You have unsaved changes")).toBeInTheDocument();
    expect(saveButton()).toBeEnabled();

    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(storedPreferences()).toBeNull();
    expect(bridge.names()).not.toContain("save_editor_preferences");
  });

  it("keeps theme, accent and zoom chosen at once when the draft is saved later", async () => {
    const { user, onClose } = open();
    await user.click(screen.getByRole("button", { name: /Dark/ }));
    await user.click(screen.getByRole("button", { name: "Select teal accent color" }));
    await user.click(screen.getByRole("button", { name: "Zoom In" }));
    expect(useAppStore.getState().theme).toBe("dark");
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(screen.queryByText("You have unsaved changes")).not.toBeInTheDocument();

    await user.click(tab("Editor"));
    fireEvent.change(screen.getByLabelText("Autosave Delay (milliseconds)"), { target: { value: "800" } });
    await user.click(saveButton());

    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(useAppStore.getState().theme).toBe("dark");
    expect(readPreferences()).toMatchObject({ accentColor: "teal", zoomLevel: 1.1, autosaveDelay: 800 });
  });
});

describe("SettingsModal validation", () => {
  const commandPrefs = { externalEditorType: "custom" as const, externalEditorCustomCommand: "code {file}" };

  it.each([
    ["autosave 450", {}, "Editor", "Autosave Delay (milliseconds)", "450", null, "Autosave delay must be at least 500 milliseconds"],
    ["autosave 1000.5", {}, "Editor", "Autosave Delay (milliseconds)", "1000.5", null, "Autosave delay must be a whole number"],
    ["autosave 30001", {}, "Editor", "Autosave Delay (milliseconds)", "30001", null, "Autosave delay must not exceed 30000 milliseconds"],
    ["autosave emptied", {}, "Editor", "Autosave Delay (milliseconds)", "", null, "Autosave delay must be at least 500 milliseconds"],
    ["timeout emptied with auto-lock on", { autoLockEnabled: true }, "Security", "Auto-lock Timeout (minutes)", "", null, "Auto-lock timeout must be at least 1 minute"],
    ["timeout emptied with auto-lock then switched off", { autoLockEnabled: true }, "Security", "Auto-lock Timeout (minutes)", "", "Enable auto-lock after inactivity", null],
    ["timeout 0 with auto-lock on", { autoLockEnabled: true }, "Security", "Auto-lock Timeout (minutes)", "0", null, "Auto-lock timeout must be at least 1 minute"],
    ["timeout 0 with auto-lock then switched off", { autoLockEnabled: true }, "Security", "Auto-lock Timeout (minutes)", "0", "Enable auto-lock after inactivity", null],
    ["empty command", commandPrefs, "External Editor", "Custom Editor Command", "  ", null, "Custom editor command is required when using custom editor"],
    ["empty command with the editor then switched off", commandPrefs, "External Editor", "Custom Editor Command", "", "Enable external editor integration", null],
    ["501-character command", commandPrefs, "External Editor", "Custom Editor Command", "e".repeat(501), null, "Custom editor command is too long (max 500 characters)"],
  ])("%s", async (_name, prefs, page, label, value, switchOff, message) => {
    seed(prefs);
    const { user, bridge, onClose } = open();
    await user.click(tab(page));
    fireEvent.change(screen.getByLabelText(label), { target: { value } });
    if (switchOff) await user.click(screen.getByRole("switch", { name: switchOff }));
    await user.click(saveButton());

    if (message) {
      expect(screen.getByText(message)).toBeInTheDocument();
      expect(onClose).not.toHaveBeenCalled();
      expect(storedPreferences()).toBeNull();
      expect(bridge.names()).not.toContain("save_editor_preferences");
    } else {
      await waitFor(() => expect(onClose).toHaveBeenCalled());
      expect(bridge.names()).toContain("save_editor_preferences");
      // A field left empty is stored as a number all the same, never as null.
      expect(Object.values(JSON.parse(storedPreferences()!))).not.toContain(null);
    }
  });

  it("reports every field at once and an edit clears only its own message", async () => {
    seed({ autosaveDelay: 100, autoLockEnabled: true, autoLockTimeout: 0 });
    const { user } = open();
    await user.click(tab("External Editor"));
    await user.click(screen.getByRole("switch", { name: "Automatically sync changes from external editor" }));
    await user.click(saveButton());

    // The page without a message gives way to the first one that has one.
    expect(tab("Editor")).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("Autosave delay must be at least 500 milliseconds")).toBeInTheDocument();
    await user.click(tab("Security"));
    expect(screen.getByText("Auto-lock timeout must be at least 1 minute")).toBeInTheDocument();

    fireEvent.change(screen.getByLabelText("Auto-lock Timeout (minutes)"), { target: { value: "5" } });
    expect(screen.queryByText("Auto-lock timeout must be at least 1 minute")).not.toBeInTheDocument();
    await user.click(tab("Editor"));
    expect(screen.getByText("Autosave delay must be at least 500 milliseconds")).toBeInTheDocument();
  });
});

describe("SettingsModal appearance", () => {
  it.each([
    [1, "Zoom In", 1.1, "110%"],
    [1.1, "Zoom In", 1.2, "120%"],
    [1.2, "Zoom Out", 1.1, "110%"],
    [0.6, "Zoom Out", 0.5, "50%"],
    // Reached by the keyboard's steps; 0.1 lower would leave the allowed range.
    [0.55, "Zoom Out", 0.5, "50%"],
    [1.75, "Reset to 100%", 1, "100%"],
  ])("from %s, %s gives %s in the store and the preferences", async (start, button, expected, shown) => {
    seed({ zoomLevel: start }, start);
    const { user } = open();
    await user.click(screen.getByRole("button", { name: button }));
    expect(useAppStore.getState().zoomLevel).toBe(expected);
    expect(readPreferences().zoomLevel).toBe(expected);
    expect(screen.getByText(shown)).toBeInTheDocument();
  });

  it.each([
    [0.5, true, false],
    [1, false, false],
    [1.99, false, false],
    [2, false, true],
    [2.5, false, true],
  ])("at zoom %s Zoom Out disabled: %s, Zoom In disabled: %s", (zoom, outDisabled, inDisabled) => {
    seed({ zoomLevel: zoom }, zoom);
    open();
    expect(screen.getByRole("button", { name: "Zoom Out" }).hasAttribute("disabled")).toBe(outDisabled);
    expect(screen.getByRole("button", { name: "Zoom In" }).hasAttribute("disabled")).toBe(inDisabled);
  });

  it("saves the accent chosen by click, Enter or Space at once", async () => {
    const { user } = open();
    const swatches = screen.getByRole("button", { name: "Select purple accent color" }).parentElement!;
    expect(within(swatches).getAllByRole("button")).toHaveLength(9);

    await user.click(screen.getByRole("button", { name: "Select green accent color" }));
    expect(useAppStore.getState().preferences.accentColor).toBe("green");
    expect(readPreferences().accentColor).toBe("green");

    screen.getByRole("button", { name: "Select gold accent color" }).focus();
    await user.keyboard("{Enter}");
    expect(readPreferences().accentColor).toBe("gold");
    screen.getByRole("button", { name: "Select sky accent color" }).focus();
    await user.keyboard(" ");
    expect(readPreferences().accentColor).toBe("sky");
    expect(screen.getByRole("button", { name: "Select sky accent color" })).toHaveAttribute("aria-pressed", "true");
  });
});

describe("SettingsModal categories", () => {
  it("opens on the category chosen last", async () => {
    const first = open();
    expect(tab("Appearance")).toHaveAttribute("aria-selected", "true");
    await first.user.click(tab("Security"));
    expect(localStorage.getItem("preferencesActiveCategory")).toBe("security");
    first.view.unmount();

    open();
    expect(tab("Security")).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("switch", { name: "Enable auto-lock after inactivity" })).toBeInTheDocument();
  });

  it("falls back to Appearance for an unknown stored category", () => {
    localStorage.setItem("preferencesActiveCategory", "plugins");
    open();
    expect(tab("Appearance")).toHaveAttribute("aria-selected", "true");
  });
});
