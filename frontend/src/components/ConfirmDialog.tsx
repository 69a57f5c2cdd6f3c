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
  // Cancel holds the focus at first, and Enter only presses the focused button: with the focus
  // off the buttons (a click on the message) a stray Enter does nothing.
  return (
    <Modal title={title} className="modal confirm-dialog" onClose={onCancel} onEscape={onCancel}>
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
