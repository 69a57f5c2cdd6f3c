import { describe, expect, it } from "vitest";
import { defaultPreferences } from "../store/preferences";
import { validatePreferences } from "./validatePreferences";

const at = "Autosave delay must be at least 500 milliseconds";
const above = "Autosave delay must not exceed 30000 milliseconds";
const whole = "Autosave delay must be a whole number";
const lockLow = "Auto-lock timeout must be at least 1 minute";
const lockHigh = "Auto-lock timeout must not exceed 120 minutes";
const lockWhole = "Auto-lock timeout must be a whole number";
const required = "Custom editor command is required when using custom editor";
const tooLong = "Custom editor command is too long (max 500 characters)";

const custom = { externalEditorEnabled: true, externalEditorType: "custom" as const };

describe("validatePreferences", () => {
  it.each([
    ["the defaults", {}, {}],
    ["autosave at the lower bound", { autosaveDelay: 500 }, {}],
    ["autosave at the upper bound", { autosaveDelay: 30000 }, {}],
    ["autosave below range", { autosaveDelay: 450 }, { autosaveDelay: at }],
    ["autosave above range", { autosaveDelay: 30001 }, { autosaveDelay: above }],
    ["fractional autosave", { autosaveDelay: 1000.5 }, { autosaveDelay: whole }],
    // The range is checked before wholeness: one message, the first that applies.
    ["fractional autosave below range", { autosaveDelay: 499.5 }, { autosaveDelay: at }],
    ["an unused auto-lock timeout", { autoLockEnabled: false, autoLockTimeout: 0 }, {}],
    ["auto-lock timeout 0", { autoLockEnabled: true, autoLockTimeout: 0 }, { autoLockTimeout: lockLow }],
    ["auto-lock timeout 121", { autoLockEnabled: true, autoLockTimeout: 121 }, { autoLockTimeout: lockHigh }],
    ["fractional auto-lock timeout", { autoLockEnabled: true, autoLockTimeout: 2.5 }, { autoLockTimeout: lockWhole }],
    ["auto-lock at its bounds", { autoLockEnabled: true, autoLockTimeout: 120 }, {}],
    ["empty command, editor off", { ...custom, externalEditorEnabled: false, externalEditorCustomCommand: "" }, {}],
    ["empty command, another editor", { externalEditorType: "vscode" as const, externalEditorCustomCommand: "" }, {}],
    ["blank command", { ...custom, externalEditorCustomCommand: "   " }, { externalEditorCustomCommand: required }],
    ["501-character command", { ...custom, externalEditorCustomCommand: "x".repeat(501) }, { externalEditorCustomCommand: tooLong }],
    ["500 characters once trimmed", { ...custom, externalEditorCustomCommand: ` ${"x".repeat(500)} ` }, {}],
    ["500 non-Latin characters", { ...custom, externalEditorCustomCommand: "𝔵".repeat(500) }, {}],
    [
      "every field at once",
      { autosaveDelay: 40000, autoLockEnabled: true, autoLockTimeout: 0.5, ...custom, externalEditorCustomCommand: "" },
      { autosaveDelay: above, autoLockTimeout: lockLow, externalEditorCustomCommand: required },
    ],
  ])("%s", (_name, changes, expected) => {
    expect(validatePreferences({ ...defaultPreferences, ...changes })).toEqual(expected);
  });
});
