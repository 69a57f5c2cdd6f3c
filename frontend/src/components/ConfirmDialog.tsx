import type { ReactNode } from "react";
import { Modal } from "./Modal";

export type ConfirmVariant = "danger" | "warning" | "info";

interface Props {
  title: string;
  message: ReactNode;
  confirmText?: string;
  cancelText?: string;
  variant?: ConfirmVariant;
  onConfirm: () => void;
  onCancel: () => void;
}

const confirmClass: Record<ConfirmVariant, string> = {
  danger: "btn btn-danger",
  warning: "btn btn-warning",
  info: "btn btn-primary",
};

export function ConfirmDialog({
  title,
  message,
  confirmText = "Confirm",
  cancelText = "Cancel",
  variant = "warning",
  onConfirm,
  onCancel,
}: Props) {
  const confirm = () => {
    onConfirm();
    onCancel();
  };
  // Cancel holds the focus at first, so a stray Enter does not confirm; Enter on a button does what that one says.
  return (
    <Modal
      title={title}
      className="modal confirm-dialog"
      onClose={onCancel}
      onEscape={onCancel}
      onEnter={confirm}
    >
      <div className="confirm-message">{message}</div>
      <div className="modal-actions">
        <button className="btn btn-secondary" onClick={onCancel}>
          {cancelText}
        </button>
        <button className={confirmClass[variant]} onClick={confirm}>
          {confirmText}
        </button>
      </div>
    </Modal>
  );
}
