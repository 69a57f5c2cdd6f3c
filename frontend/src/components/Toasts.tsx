import { AlertTriangle, CheckCircle2, Info, X, XCircle } from "lucide-react";
import { useEffect, useLayoutEffect, useRef } from "react";
import { useAppStore } from "../store/appStore";
import type { Toast, ToastType } from "../store/types";
import { keptClear, onKeptClearMoved } from "./keepClear";
import { type Box, type Heights, type PageLayout, placeToasts } from "./toastRoom";
import "./Toasts.css";

const icons: Record<ToastType, typeof Info> = {
  success: CheckCircle2,
  error: XCircle,
  warning: AlertTriangle,
  info: Info,
};

// What the toasts keep clear of: the bars at the top, the footers with their
// Close Workspace, every open dialog or side panel, and with none open the
// controls of the view in use.
const topBars = "header.navbar, .ws-tabbar, .vault-tabstrip";
const footers = ".ws-footer, .vault-footer";
const dialogs = '[role="dialog"], .ap-panel';
// Its controls give way where nothing else is free: the view in use comes first.
const sidebar = "aside.sidebar";
const controls =
  'button, input:not([type="hidden"]), select, textarea, a[href], [role="button"], [role="checkbox"], [role="tab"], [role="treeitem"]';

/** Shown at once, so it times from its adding, and again from each repeat. */
function ToastItem({ toast }: { toast: Toast }) {
  const removeToast = useAppStore((s) => s.removeToast);
  useEffect(() => {
    if (toast.duration <= 0) return;
    const timer = setTimeout(() => removeToast(toast.id), toast.duration);
    return () => clearTimeout(timer);
  }, [toast.id, toast.duration, toast.count, removeToast]);
  const Icon = icons[toast.type];
  return (
    <div className={`toast toast-${toast.type}`} role="status">
      <Icon size={18} className="toast-icon" />
      <span className="toast-message">{toast.message}</span>
      {toast.count > 1 && (
        <span className="toast-count" title={`Shown ${toast.count} times`}>
          ×{toast.count}
        </span>
      )}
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

const boxOf = (r: DOMRect): Box => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });

function shown(query: string): Element[] {
  return [...document.querySelectorAll(query)].filter((el) => el.getClientRects().length > 0);
}

const boxes = (els: Element[]) => els.map((el) => boxOf(el.getBoundingClientRect()));

function measurePage(stack: HTMLElement): PageLayout {
  const width = window.innerWidth;
  const height = window.innerHeight;
  const open = shown(dialogs).map((el) => boxOf(el.getBoundingClientRect()));
  const inView = (b: Box) => b.right > 0 && b.bottom > 0 && b.left < width && b.top < height;
  // With a dialog open the page behind it takes no click.
  const all = open.length ? [] : shown(controls).filter((el) => !stack.contains(el));
  const inSidebar = (el: Element) => !!el.closest(sidebar);
  return {
    width,
    height,
    rem: parseFloat(getComputedStyle(document.documentElement).fontSize) || 16,
    ceiling: Math.max(0, ...shown(topBars).map((el) => el.getBoundingClientRect().bottom)),
    floor: Math.min(height, ...shown(footers).map((el) => el.getBoundingClientRect().top)),
    dialogs: open,
    controls: [...boxes(all.filter((el) => !inSidebar(el))), ...(open.length ? [] : keptClear())].filter(inView),
    spare: boxes(all.filter(inSidebar)).filter(inView),
  };
}

/** Puts the stack in its place; how many of the oldest toasts then do not fit (never the newest). */
function place(stack: HTMLElement): number {
  const page = measurePage(stack);
  const items = [...stack.children] as HTMLElement[];
  // Written only on a change: each write costs the page a style recalculation.
  const set = (name: "right" | "bottom" | "maxWidth", px: number) => {
    const value = `${Math.floor(px)}px`;
    if (stack.style[name] !== value) stack.style[name] = value;
  };
  const size = (width: number) => {
    // Narrow, the toasts are compact: a smaller font and less padding.
    stack.classList.toggle("compact", width < 16 * page.rem);
    set("maxWidth", width);
  };
  const measured = new Map<number, ReturnType<Heights>>();
  const heights: Heights = (width) => {
    let sizes = measured.get(width);
    if (!sizes) {
      size(width);
      sizes = { toasts: items.map((el) => el.offsetHeight), gap: parseFloat(getComputedStyle(stack).rowGap) || 0 };
      measured.set(width, sizes);
    }
    return sizes;
  };
  const { room, kept } = placeToasts(page, heights);
  size(room.width);
  set("right", room.right);
  set("bottom", room.bottom);
  return items.length - kept;
}

/**
 * Every toast at once, stacked at the window's right with the newest lowest,
 * over the page's content: never over the title bar, a tab strip, a footer,
 * an open dialog or the controls of the view in use, and never moving the
 * layout. When more pile up than the room holds, the oldest go.
 */
export function Toasts() {
  const toasts = useAppStore((s) => s.toasts);
  const stack = useRef<HTMLDivElement>(null);

  // Placed before the frame is drawn, measured on the page as this very
  // render left it (a dialog may have closed in it), and again on whatever may
  // move the bars, the footer, a dialog or the controls: a resize, a zoom (the
  // root's font), elements coming and going, a scroll, a terminal's cursor.
  // The stack's style is this code's alone, not React's.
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
    // Once a frame for what may move many times in one: a busy terminal's cursor.
    let frame = 0;
    const refit = () => {
      frame ||= requestAnimationFrame(() => {
        frame = 0;
        fit();
      });
    };
    window.addEventListener("resize", fit);
    window.addEventListener("scroll", fit, { capture: true, passive: true });
    const stopFollowing = onKeptClearMoved(refit);
    // Elements coming and going (a dialog, a footer, a toast, a control), and
    // the root's font and theme; not every style change below, which a busy
    // terminal makes.
    const observer = new MutationObserver(fit);
    observer.observe(document.body, { subtree: true, childList: true });
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["style", "class"] });
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", fit);
      window.removeEventListener("scroll", fit, { capture: true });
      stopFollowing();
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
