import { ShieldAlert } from "lucide-react";
import type { ExternalEditorType } from "../store/preferences";
import type { DraftPageProps } from "./draft";
import { describedBy, FieldMessages, PageHeader, Toggle } from "./fields";

export const editorTypes: { value: ExternalEditorType; label: string }[] = [
  { value: "vscode", label: "Visual Studio Code" },
  { value: "vscode-insiders", label: "VS Code Insiders" },
  { value: "sublime", label: "Sublime Text" },
  { value: "atom", label: "Atom" },
  { value: "custom", label: "Custom Command" },
];

export function isEditorType(value: unknown): value is ExternalEditorType {
  return editorTypes.some((t) => t.value === value);
}

const commandHint = (
  <>
    Use <code>{"{file}"}</code> as a placeholder for the file path
  </>
);

export function ExternalEditorPage({ draft, errors, onChange }: DraftPageProps) {
  const commandError = errors.externalEditorCustomCommand;
  return (
    <>
      <PageHeader title="External Editor" description="Configure integration with external code editors" />
      <Toggle
        label="Enable external editor integration"
        checked={draft.externalEditorEnabled}
        onChange={(externalEditorEnabled) => onChange({ externalEditorEnabled })}
      />
      {draft.externalEditorEnabled && (
        <div className="settings-nested">
          <div className="field settings-field">
            <label htmlFor="settings-editor-type">Editor Type</label>
            <select
              id="settings-editor-type"
              className="input"
              value={draft.externalEditorType}
              onChange={(e) => {
                if (isEditorType(e.target.value)) onChange({ externalEditorType: e.target.value });
              }}
            >
              {editorTypes.map((t) => (
                <option key={t.value} value={t.value}>
                  {t.label}
                </option>
              ))}
            </select>
          </div>

          {draft.externalEditorType === "custom" && (
            <div className="field settings-field">
              <label htmlFor="settings-custom-command">Custom Editor Command</label>
              <input
                id="settings-custom-command"
                className={`input settings-mono${commandError ? " invalid" : ""}`}
                type="text"
                spellCheck={false}
                autoComplete="off"
                placeholder="e.g., code {file}"
                value={draft.externalEditorCustomCommand}
                aria-invalid={commandError ? true : undefined}
                aria-describedby={describedBy("settings-custom-command", commandError, true)}
                onChange={(e) => onChange({ externalEditorCustomCommand: e.target.value })}
              />
              <div className="settings-callout settings-callout-warning" role="note">
                <ShieldAlert size={16} aria-hidden="true" />
                <div>
                  <strong>⚠️ Security Note</strong>
                  <p>Custom commands are executed directly on your system. Only use commands from trusted sources.</p>
                  <code className="settings-example">code --wait {"{file}"}</code>
                </div>
              </div>
              <FieldMessages id="settings-custom-command" error={commandError} hint={commandHint} />
            </div>
          )}

          <Toggle
            label="Automatically sync changes from external editor"
            checked={draft.externalEditorAutoSync}
            onChange={(externalEditorAutoSync) => onChange({ externalEditorAutoSync })}
          />
        </div>
      )}
    </>
  );
}
