import type { LucideIcon } from "lucide-react";
import { type KeyboardEvent as ReactKeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from "react";

export interface MenuEntry {
  label: string;
  icon?: LucideIcon;
  danger?: boolean;
  /** Its keyboard shortcut, shown at the end of the item. */
  hint?: string;
  onSelect: () => void;
}

interface Props {
  x: number;
  y: number;
  label?: string;
  entries: MenuEntry[];
  onClose: () => void;
  /** Styles the menu; its items get the same class with "-item". */
  className: string;
  /**
   * Moves the keyboard into the menu. Off for a terminal, whose keys keep
   * going to its shell while the menu is open.
   */
  takeFocus?: boolean;
}

const EDGE = 4;

/** The pointer's position, moved left and up as far as a menu of this size needs to stay inside the window. */
export function menuPosition(x: number, y: number, width: number, height: number, windowWidth: number, windowHeight: number) {
  return {
    left: Math.max(0, Math.min(x, windowWidth - width - EDGE)),
    top: Math.max(0, Math.min(y, windowHeight - height - EDGE)),
  };
}

/** A menu at the pointer; a press outside it, Escape or leaving the window closes it. */
export function ContextMenu({ x, y, label, entries, onClose, className, takeFocus = true }: Props) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ left: x, top: y });

  // Measured before it is painted, so the menu never shows past the window's edge.
  useLayoutEffect(() => {
    const r = ref.current?.getBoundingClientRect();
    if (r) setPosition(menuPosition(x, y, r.width, r.height, window.innerWidth, window.innerHeight));
  }, [x, y]);

  useEffect(() => {
    if (takeFocus) ref.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
  }, [takeFocus]);

  useEffect(() => {
    // Seen before the focused element: the terminal keeps the keys it handles
    // to itself, and an Escape meant for the menu must not reach the shell.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const close = () => onClose();
    document.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", close);
    return () => {
      document.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", close);
    };
  }, [onClose]);

  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const items = Array.from(ref.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? []);
    const i = items.indexOf(document.activeElement as HTMLElement);
    const next = e.key === "ArrowDown" ? (i + 1) % items.length : (i - 1 + items.length) % items.length;
    items[next]?.focus();
  };

  return (
    <div
      ref={ref}
      className={className}
      role="menu"
      aria-label={label}
      style={position}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => e.preventDefault()}
    >
      {entries.map((entry) => (
        <button
          key={entry.label}
          type="button"
          role="menuitem"
          className={entry.danger ? `${className}-item danger` : `${className}-item`}
          onClick={() => {
            onClose();
            entry.onSelect();
          }}
        >
          {entry.icon && <entry.icon size={14} />}
          {entry.label}
          {entry.hint && <span className={`${className}-hint`}>{entry.hint}</span>}
        </button>
      ))}
    </div>
  );
}
