import type { ReactNode } from "react";
import { NumberInput } from "../components/NumberInput";

export function PageHeader({ title, description }: { title: string; description?: string }) {
  return (
    <header className="settings-page-header">
      <h3>{title}</h3>
      {description && <p>{description}</p>}
    </header>
  );
}

export function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="settings-section">
      <div className="settings-section-title">
        <h4>{title}</h4>
        {aside}
      </div>
      {children}
    </section>
  );
}

export function Toggle({
  label,
  checked,
  onChange,
}: {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="settings-toggle">
      <span className="settings-toggle-label">{label}</span>
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span className="settings-toggle-track" aria-hidden="true">
        <span className="settings-toggle-thumb" />
      </span>
    </label>
  );
}

export function FieldMessages({ id, error, hint }: { id: string; error?: string; hint?: ReactNode }) {
  return (
    <>
      {error && (
        <p className="error-text settings-error" id={`${id}-error`}>
          {error}
        </p>
      )}
      {hint && (
        <p className="hint" id={`${id}-hint`}>
          {hint}
        </p>
      )}
    </>
  );
}

export function describedBy(id: string, error?: string, hint?: unknown): string | undefined {
  const ids = [error ? `${id}-error` : null, hint ? `${id}-hint` : null].filter(Boolean);
  return ids.length ? ids.join(" ") : undefined;
}

export function NumberField({
  id,
  label,
  value,
  min,
  max,
  step,
  hint,
  error,
  onChange,
}: {
  id: string;
  label: string;
  /** NaN while the field is empty; the save reports it. */
  value: number;
  min: number;
  max: number;
  step?: number;
  hint: string;
  error?: string;
  onChange: (value: number) => void;
}) {
  return (
    <div className="field settings-field">
      <label htmlFor={id}>{label}</label>
      <NumberInput
        id={id}
        className={`input settings-number${error ? " invalid" : ""}`}
        min={min}
        max={max}
        step={step}
        value={value}
        aria-invalid={error ? true : undefined}
        aria-describedby={describedBy(id, error, hint)}
        onValueChange={onChange}
      />
      <FieldMessages id={id} error={error} hint={hint} />
    </div>
  );
}
