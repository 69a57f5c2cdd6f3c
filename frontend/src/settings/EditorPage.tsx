import type { DraftPageProps } from "./draft";
import { NumberField, PageHeader } from "./fields";

export function EditorPage({ draft, errors, onChange }: DraftPageProps) {
  return (
    <>
      <PageHeader title="Editor" description="Configure editor behavior and autosave settings" />
      <NumberField
        id="settings-autosave-delay"
        label="Autosave Delay (milliseconds)"
        value={draft.autosaveDelay}
        min={500}
        max={30000}
        step={100}
        hint="Time to wait after typing before auto-saving (500-30000ms)"
        error={errors.autosaveDelay}
        onChange={(autosaveDelay) => onChange({ autosaveDelay })}
      />
    </>
  );
}
