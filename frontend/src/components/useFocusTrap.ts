import { type RefObject, useEffect } from "react";
import { useDialogKeys } from "./keymap";

const focusable = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

interface Options {
  /** Escape, wherever focus is, while this is the topmost dialog. */
  onEscape?: () => void;
  /** Enter, unless focus is on a control that acts on Enter itself. */
  onEnter?: () => void;
  /** Focus the first focusable element on mount; off when the dialog focuses something else itself. */
  focusFirst?: boolean;
}

/** Keeps Tab inside the container and gives it the dialog keys while it is the topmost dialog. */
export function useFocusTrap(ref: RefObject<HTMLElement | null>, { onEscape, onEnter, focusFirst = true }: Options = {}) {
  useDialogKeys({ onCancel: onEscape, onConfirm: onEnter });
  useEffect(() => {
    const root = ref.current;
    if (!root) return;
    const items = () => Array.from(root.querySelectorAll<HTMLElement>(focusable));
    // The heading's close button comes first but is no place to start: an input the dialog
    // focused itself keeps the focus, else the first control of the body takes it.
    if (focusFirst && !root.contains(document.activeElement)) {
      const list = items();
      (list.find((el) => !el.classList.contains("modal-close")) ?? list[0])?.focus();
    }
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Tab") return;
      const list = items();
      if (list.length === 0) return;
      const first = list[0];
      const last = list[list.length - 1];
      if (e.shiftKey && document.activeElement === first) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && document.activeElement === last) {
        e.preventDefault();
        first.focus();
      }
    };
    root.addEventListener("keydown", onKey);
    return () => root.removeEventListener("keydown", onKey);
  }, [ref, focusFirst]);
}
