import { Eye, EyeOff } from "lucide-react";
import { useEffect, useState } from "react";
import { errorText } from "../api/bridge";
import { FormError } from "../components/FormError";
import { MasterPasswordPrompt } from "../components/MasterPasswordPrompt";
import { Modal } from "../components/Modal";
import { useAppStore } from "../store/appStore";
import { buildInput, type FieldSpec, formFields, initialValues, invalidValue, missingField } from "./itemFormModel";
import { type ItemKind, itemApi, kinds, type VaultItem } from "./kinds";
import { useVaultWorkspace } from "./workspaceContext";

interface Props {
  kind: ItemKind;
  /** The record to edit; absent for a new one. */
  item?: VaultItem;
  onClose: () => void;
  onSaved: () => void;
}

/** The form of a credential, SSH record, API key or command. A stored secret shows only after the master password. */
export function ItemForm({ kind, item, onClose, onSaved }: Props) {
  const { projectId } = useVaultWorkspace();
  const [values, setValues] = useState(() => initialValues(kind, item));
  const [revealed, setRevealed] = useState(false);
  const [prompting, setPrompting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The label of the required field left blank: its message goes under that field.
  const [blank, setBlank] = useState<string | null>(null);
  const toast = useAppStore((s) => s.addToast);
  const singular = kinds[kind].singular;

  // Locking asks for the master password again; a shown secret does not outlive it.
  useEffect(() => useAppStore.subscribe((s, prev) => s.isLocked && !prev.isLocked && setRevealed(false)), []);

  const set = (key: string, value: string) => setValues((v) => ({ ...v, [key]: value }));

  const save = async () => {
    const missing = missingField(kind, values);
    setBlank(missing);
    if (missing) return setError(`${missing} is required`);
    const invalid = invalidValue(kind, values);
    if (invalid) return setError(invalid);
    setSaving(true);
    setError(null);
    const input = buildInput(kind, projectId, values);
    try {
      if (item) await itemApi[kind].update(item.id, input);
      else await itemApi[kind].create(input);
      toast("success", `${singular} saved`);
      onSaved();
      onClose();
    } catch (e) {
      toast("error", `Failed to save: ${errorText(e)}`);
      setSaving(false);
    }
  };

  // A new record's secret is the user's own typing; a stored one waits for the master password.
  const hidden = (f: FieldSpec) => f.secret && !revealed;
  const canReveal = (f: FieldSpec) => f.secret && item && !revealed && values[f.key] !== "";

  const field = (f: FieldSpec) => {
    const common = {
      id: `vault-field-${f.key}`,
      value: values[f.key],
      placeholder: f.placeholder,
      required: f.required,
    };
    const control =
      f.type === "select" ? (
        <select {...common} onChange={(e) => set(f.key, e.target.value)}>
          {f.options!.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      ) : f.type === "textarea" && !hidden(f) ? (
        <textarea {...common} rows={f.key === "privateKey" ? 6 : 3} className={f.secret ? "mono" : undefined} onChange={(e) => set(f.key, e.target.value)} />
      ) : (
        <input
          {...common}
          type={hidden(f) ? "password" : f.type === "number" ? "number" : "text"}
          autoComplete="off"
          onChange={(e) => set(f.key, e.target.value)}
        />
      );
    return (
      <div key={f.key} className="vault-field">
        <label htmlFor={common.id}>{f.label}</label>
        <div className="vault-field-row">
          {control}
          {f.secret && item && (
            <button
              type="button"
              className="icon-btn small"
              aria-label={revealed ? `Hide ${f.label}` : `Show ${f.label}`}
              title={revealed ? "Hide" : "Show (requires master password)"}
              disabled={!revealed && !canReveal(f)}
              onClick={() => (revealed ? setRevealed(false) : setPrompting(true))}
            >
              {revealed ? <EyeOff size={14} /> : <Eye size={14} />}
            </button>
          )}
        </div>
        {f.hint && <p className="hint">{f.hint}</p>}
        {blank === f.label && <FormError message={error} />}
      </div>
    );
  };

  return (
    <>
      <Modal
        title={`${item ? "Edit" : "New"} ${singular}`}
        onClose={onClose}
        onEscape={onClose}
        inert={prompting}
        className="modal vault-modal"
      >
        <form
          className="vault-form"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          {formFields[kind].filter((f) => !f.when || f.when(values)).map(field)}
          {!blank && <FormError message={error} />}
          <div className="modal-actions">
            <button type="button" className="btn btn-secondary" onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="btn btn-primary" disabled={saving}>
              {saving ? "Saving..." : "Save"}
            </button>
          </div>
        </form>
      </Modal>
      {prompting && (
        <MasterPasswordPrompt
          onConfirm={() => {
            setPrompting(false);
            setRevealed(true);
          }}
          onCancel={() => setPrompting(false)}
        />
      )}
    </>
  );
}
