import type { DraftPageProps } from "./draft";
import { NumberField, PageHeader, Toggle } from "./fields";

export function SecurityPage({ draft, errors, onChange }: DraftPageProps) {
  return (
    <>
      <PageHeader title="Security" description="Configure security and auto-lock settings" />
      <Toggle
        label="Enable auto-lock after inactivity"
        checked={draft.autoLockEnabled}
        onChange={(autoLockEnabled) => onChange({ autoLockEnabled })}
      />
      {draft.autoLockEnabled && (
        <div className="settings-nested">
          <NumberField
            id="settings-auto-lock-timeout"
            label="Auto-lock Timeout (minutes)"
            value={draft.autoLockTimeout}
            min={1}
            max={120}
            hint="Lock the application after this many minutes of inactivity (1-120)"
            error={errors.autoLockTimeout}
            onChange={(autoLockTimeout) => onChange({ autoLockTimeout })}
          />
        </div>
      )}
    </>
  );
}
