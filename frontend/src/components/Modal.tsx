import { X } from "lucide-react";
import { type ReactNode, type RefObject, useId, useRef } from "react";
import { useFocusTrap } from "./useFocusTrap";
import "./Modal.css";

export type ModalTone = "accent" | "warning" | "danger";

interface Props {
  /** Names the dialog and heads it. */
  title: string;
  /** Shown beside the heading, coloured by `tone`. */
  icon?: ReactNode;
  tone?: ModalTone;
  subtitle?: ReactNode;
  /** Puts a close button in the heading. */
  onClose?: () => void;
  /** The dialog shows its title itself: `title` only names it. */
  titleHidden?: boolean;
  /** The dialog element's class. */
  className?: string;
  backdropClassName?: string;
  /** Off when the dialog covers the window itself and needs no backdrop. */
  backdrop?: boolean;
  /** A press on the backdrop, outside the dialog. */
  onBackdropPress?: () => void;
  inert?: boolean;
  /** For a dialog that reaches into its own element. */
  dialogRef?: RefObject<HTMLDivElement | null>;
  /** Escape, wherever focus is, while this is the topmost dialog. */
  onEscape?: () => void;
  /** Enter, unless focus is on a control that acts on Enter itself. */
  onEnter?: () => void;
  /** Focus the first focusable element on opening; off when the dialog focuses something else itself. */
  focusFirst?: boolean;
  children: ReactNode;
}

/** A modal dialog: backdrop, role, heading, and a focus trap that gives it the dialog keys. */
export function Modal({
  title,
  icon,
  tone = "accent",
  subtitle,
  onClose,
  titleHidden = false,
  className = "modal",
  backdropClassName = "modal-backdrop",
  backdrop = true,
  onBackdropPress,
  inert,
  dialogRef,
  onEscape,
  onEnter,
  focusFirst,
  children,
}: Props) {
  const titleId = useId();
  const ownRef = useRef<HTMLDivElement>(null);
  const ref = dialogRef ?? ownRef;
  useFocusTrap(ref, { onEscape, onEnter, focusFirst });

  const naming = titleHidden ? { "aria-label": title } : { "aria-labelledby": titleId };
  const dialog = (
    <div className={className} role="dialog" aria-modal="true" {...naming} ref={ref} inert={inert}>
      {!titleHidden && (
        <div className="modal-head">
          {icon && <span className={`modal-head-icon ${tone}`}>{icon}</span>}
          <div>
            <h2 id={titleId}>{title}</h2>
            {subtitle && <p className="hint">{subtitle}</p>}
          </div>
          {onClose && (
            <button type="button" className="icon-btn modal-close" aria-label="Close dialog" onClick={onClose}>
              <X size={16} />
            </button>
          )}
        </div>
      )}
      {children}
    </div>
  );
  if (!backdrop) return dialog;
  return (
    <div
      className={backdropClassName}
      onMouseDown={
        onBackdropPress &&
        ((e) => {
          if (e.target === e.currentTarget) onBackdropPress();
        })
      }
    >
      {dialog}
    </div>
  );
}
