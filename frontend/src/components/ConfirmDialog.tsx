import { X } from "lucide-react";
import { type ReactNode, useRef } from "react";
import { useFocusTrap } from "./useFocusTrap";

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
  const ref = useRef<HTMLDivElement>(null);
  const confirm = () => {
    onConfirm();
    onCancel();
  };
  // The confirm button holds the focus at first, so Enter confirms; once the
  // user moves focus to another button, Enter does what that one says.
  useFocusTrap(ref, { onEscape: onCancel, onEnter: confirm, focusFirst: false });
  return (
    <div className="modal-backdrop">
      <div className="modal confirm-dialog" role="dialog" aria-modal="true" aria-label={title} ref={ref}>
        <div style={{ display: "flex", justifyContent: "space-between", alignItems: "start" }}>
          <h2>{title}</h2>
          <button className="icon-btn" aria-label="Close dialog" onClick={onCancel}>
            <X size={16} />
          </button>
        </div>
        <div className="confirm-message">{message}</div>
        <div className="modal-actions">
          <button className="btn btn-secondary" onClick={onCancel}>
            {cancelText}
          </button>
          <button className={confirmClass[variant]} onClick={confirm} autoFocus>
            {confirmText}
          </button>
        </div>
      </div>
    </div>
  );
}
