import { Trash2 } from "lucide-react";
import { type ReactNode, useId, useState } from "react";
import { Modal } from "../components/Modal";

interface NameProps {
  title: string;
  icon: ReactNode;
  message: string;
  placeholder: string;
  initial: string;
  onConfirm: (name: string) => void;
  onCancel: () => void;
}

/** Asks for one name; "Confirm" only with a name that is not blank. */
export function NameDialog({ title, icon, message, placeholder, initial, onConfirm, onCancel }: NameProps) {
  const id = useId();
  const [name, setName] = useState(initial);
  const trimmed = name.trim();
  const confirm = () => {
    if (trimmed) onConfirm(trimmed);
  };
  return (
    <Modal title={title} icon={icon} className="modal fm-dialog" onClose={onCancel} onEscape={onCancel} onBackdropPress={onCancel}>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          confirm();
        }}
      >
        <div className="field">
          <label htmlFor={id}>{message}</label>
          <input
            id={id}
            className="input"
            placeholder={placeholder}
            value={name}
            autoFocus
            onFocus={(e) => e.currentTarget.select()}
            onChange={(e) => setName(e.target.value)}
          />
        </div>
        <div className="modal-actions">
          <button type="button" className="btn btn-secondary" onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={!trimmed}>
            Confirm
          </button>
        </div>
      </form>
    </Modal>
  );
}

interface DeleteProps {
  names: string[];
  onConfirm: () => void;
  onCancel: () => void;
}

/** Enter only presses the focused button (Cancel at first): nothing is deleted by a stray key. */
export function DeleteDialog({ names, onConfirm, onCancel }: DeleteProps) {
  const many = names.length > 1;
  return (
    <Modal
      title="Confirm Delete"
      icon={<Trash2 size={20} />}
      tone="danger"
      className="modal fm-dialog"
      onClose={onCancel}
      onEscape={onCancel}
    >
      <p className="confirm-message">
        Are you sure you want to delete {many ? `these ${names.length} files` : "this file"}? This action cannot be undone.
      </p>
      <ul className="fm-delete-list">
        {names.map((n) => (
          <li key={n}>{n}</li>
        ))}
      </ul>
      <div className="modal-actions">
        <button className="btn btn-secondary" onClick={onCancel}>
          Cancel
        </button>
        <button className="btn btn-danger" onClick={onConfirm}>
          {many ? `Delete ${names.length} Files` : "Delete File"}
        </button>
      </div>
    </Modal>
  );
}
