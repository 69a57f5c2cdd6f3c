import { AlertTriangle, CheckCircle2, Info, X, XCircle } from "lucide-react";
import { useEffect, useLayoutEffect, useRef } from "react";
import { useAppStore } from "../store/appStore";
import type { Toast, ToastType } from "../store/types";
import { type Box, type PageLayout, toastRoom } from "./toastRoom";
import "./Toasts.css";

const icons: Record<ToastType, typeof Info> = {
  success: CheckCircle2,
  error: XCircle,
  warning: AlertTriangle,
  info: Info,
};

// What the toasts keep clear of: the bars at the top, the footers with their
// Close Workspace, and every open dialog.
const topBars = "header.navbar, .ws-tabbar, .vault-tabstrip";
const footers = ".ws-footer, .vault-footer";
const dialogs = '[role="dialog"]';

/** Shown at once, so it times from its adding. */
function ToastItem({ toast }: { toast: Toast }) {
  const removeToast = useAppStore((s) => s.removeToast);
  useEffect(() => {
    if (toast.duration <= 0) return;
    const timer = setTimeout(() => removeToast(toast.id), toast.duration);
    return () => clearTimeout(timer);
  }, [toast.id, toast.duration, removeToast]);
  const Icon = icons[toast.type];
  return (
    <div className={`toast toast-${toast.type}`} role="status">
      <Icon size={18} className="toast-icon" />
      <span className="toast-message">{toast.message}</span>
      <button
        className="icon-btn small toast-close"
        aria-label="Close notification"
        onClick={() => removeToast(toast.id)}
      >
        <X size={14} />
      </button>
    </div>
  );
}

function shownBoxes(query: string): DOMRect[] {
  return [...document.querySelectorAll(query)]
    .filter((el) => el.getClientRects().length > 0)
    .map((el) => el.getBoundingClientRect());
}

function measurePage(): PageLayout {
  const open = shownBoxes(dialogs);
  const dialog: Box | null = open.length
    ? {
        left: Math.min(...open.map((b) => b.left)),
        top: Math.min(...open.map((b) => b.top)),
        right: Math.max(...open.map((b) => b.right)),
        bottom: Math.max(...open.map((b) => b.bottom)),
      }
    : null;
  return {
    width: window.innerWidth,
    height: window.innerHeight,
    rem: parseFloat(getComputedStyle(document.documentElement).fontSize) || 16,
    ceiling: Math.max(0, ...shownBoxes(topBars).map((b) => b.bottom)),
    floor: Math.min(window.innerHeight, ...shownBoxes(footers).map((b) => b.top)),
    dialog,
  };
}

/** Puts the stack in its room; how many of the oldest toasts then do not fit (never the newest). */
function place(stack: HTMLElement): number {
  const room = toastRoom(measurePage());
  // Written only on a change: each write costs the page a style recalculation.
  const set = (name: "right" | "bottom" | "maxWidth", px: number) => {
    const value = `${Math.floor(px)}px`;
    if (stack.style[name] !== value) stack.style[name] = value;
  };
  set("right", room.right);
  set("bottom", room.bottom);
  set("maxWidth", room.width);
  const items = [...stack.children] as HTMLElement[];
  const gap = parseFloat(getComputedStyle(stack).rowGap) || 0;
  let used = -gap;
  let kept = 0;
  for (let i = items.length - 1; i >= 0; i--) {
    used += items[i].offsetHeight + gap;
    if (kept > 0 && used > room.height) break;
    kept++;
  }
  return items.length - kept;
}

/**
 * Every toast at once, stacked at the window's bottom right with the newest
 * lowest, over the page's content: never over the title bar, a tab strip, a
 * footer or an open dialog, and never moving the layout. When more pile up
 * than the room holds, the oldest go.
 */
export function Toasts() {
  const toasts = useAppStore((s) => s.toasts);
  const stack = useRef<HTMLDivElement>(null);

  // Placed before the frame is drawn, measured on the page as this very
  // render left it (a dialog may have closed in it), and again on whatever may
  // move the bars, the footer or a dialog: a resize, a zoom (the root's font),
  // a dialog opening. The stack's style is this code's alone, not React's.
  useLayoutEffect(() => {
    const el = stack.current;
    if (!el || toasts.length === 0) return;
    // Those of this render, as the stack shows them: a removal made before
    // the next render is made again, not taken for one more.
    const fit = () => {
      const over = place(el);
      const { removeToast } = useAppStore.getState();
      for (const toast of toasts.slice(0, over)) removeToast(toast.id);
    };
    fit();
    window.addEventListener("resize", fit);
    // Elements coming and going (a dialog, a footer, a toast), and the root's
    // font and theme; not every style change below, which a busy terminal makes.
    const observer = new MutationObserver(fit);
    observer.observe(document.body, { subtree: true, childList: true });
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["style", "class"] });
    return () => {
      window.removeEventListener("resize", fit);
      observer.disconnect();
    };
  }, [toasts]);

  return (
    <div className="toast-stack" aria-live="polite" ref={stack}>
      {toasts.map((t) => (
        <ToastItem key={t.id} toast={t} />
      ))}
    </div>
  );
}
