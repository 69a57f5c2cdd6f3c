import type { AppPreferences } from "../store/preferences";

export type ValidatedField = "autosaveDelay" | "autoLockTimeout" | "externalEditorCustomCommand";
export type PreferenceErrors = Partial<Record<ValidatedField, string>>;

type Validated = Pick<
  AppPreferences,
  | "autosaveDelay"
  | "autoLockEnabled"
  | "autoLockTimeout"
  | "externalEditorEnabled"
  | "externalEditorType"
  | "externalEditorCustomCommand"
>;

export const maxCommandLength = 500;

/** The first failing check of a whole-number range, in the order the user should fix them; an emptied field (NaN)
 * gets the message of a value below the range. */
function wholeInRange(
  value: number,
  min: number,
  max: number,
  messages: { below: string; above: string; fraction: string },
): string | undefined {
  if (Number.isNaN(value) || value < min) return messages.below;
  if (value > max) return messages.above;
  if (!Number.isInteger(value)) return messages.fraction;
  return undefined;
}

/** Every field at once, at most one message per field; an empty object means valid. */
export function validatePreferences(p: Validated): PreferenceErrors {
  const errors: PreferenceErrors = {};

  const autosave = wholeInRange(p.autosaveDelay, 500, 30000, {
    below: "Autosave delay must be at least 500 milliseconds",
    above: "Autosave delay must not exceed 30000 milliseconds",
    fraction: "Autosave delay must be a whole number",
  });
  if (autosave) errors.autosaveDelay = autosave;

  // A timeout that is not in use cannot be wrong.
  if (p.autoLockEnabled) {
    const timeout = wholeInRange(p.autoLockTimeout, 1, 120, {
      below: "Auto-lock timeout must be at least 1 minute",
      above: "Auto-lock timeout must not exceed 120 minutes",
      fraction: "Auto-lock timeout must be a whole number",
    });
    if (timeout) errors.autoLockTimeout = timeout;
  }

  if (p.externalEditorEnabled && p.externalEditorType === "custom") {
    const command = p.externalEditorCustomCommand.trim();
    if (command === "") errors.externalEditorCustomCommand = "Custom editor command is required when using custom editor";
    // Counted in characters, not UTF-16 units, so a non-Latin command is not cut short.
    else if (Array.from(command).length > maxCommandLength)
      errors.externalEditorCustomCommand = "Custom editor command is too long (max 500 characters)";
  }

  return errors;
}
