import { AlertTriangle, CheckCircle2, Info, X, XCircle } from "lucide-react";
import { type CSSProperties, type RefObject, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useAppStore } from "../store/appStore";
import type { Toast, ToastType } from "../store/types";
import "./Toasts.css";

const icons: Record<ToastType, typeof Info> = {
  success: CheckCircle2,
  error: XCircle,
  warning: AlertTriangle,
  info: Info,
};

interface ItemProps {
  toast: Toast;
  /** How many wait behind it. */
  waiting: number;
  itemRef: RefObject<HTMLDivElement | null>;
}

/** Mounted when it comes to the front, so a toast that waited still gets its whole time. */
function ToastItem({ toast, waiting, itemRef }: ItemProps) {
  const removeToast = useAppStore((s) => s.removeToast);
  useEffect(() => {
    if (toast.duration <= 0) return;
    const timer = setTimeout(() => removeToast(toast.id), toast.duration);
    return () => clearTimeout(timer);
  }, [toast.id, toast.duration, removeToast]);
  const Icon = icons[toast.type];
  const more = `${waiting} more notification${waiting === 1 ? "" : "s"}`;
  return (
    <div className={`toast toast-${toast.type}`} role="status" ref={itemRef}>
      <Icon size={18} className="toast-icon" />
      <span className="toast-message">{toast.message}</span>
      {waiting > 0 && (
        <span className="count-pill toast-count" aria-label={more} title={more}>
          +{waiting}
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

/**
 * Where the shown toast goes: "band" inside the title bar's free middle (marked
 * `data-toast-area`) when it fits there on one line; else "row", a row of its own
 * below the title bar that the page makes room for; "top" where there is no
 * title bar (the login screen).
 */
type Place = { kind: "band" | "row" | "top"; style?: CSSProperties };

// Room kept between the toast and the band's ends, and around the row.
const bandMargin = 8;
const rowGap = 4;

function placeFor(toast: HTMLElement): Place {
  const area = document.querySelector("[data-toast-area]");
  if (!area) return { kind: "top" };
  const band = area.getBoundingClientRect();
  // Its size on one line, unbounded; layout sizes, which the arrival animation's transform leaves alone.
  const stack = toast.parentElement!;
  stack.classList.add("measuring");
  const width = toast.offsetWidth;
  const height = toast.offsetHeight;
  stack.classList.remove("measuring");
  if (width + 2 * bandMargin <= band.width && height <= band.height) {
    return { kind: "band", style: { left: band.left + band.width / 2, top: band.top + (band.height - height) / 2 } };
  }
  const bar = (area.closest("header") ?? area).getBoundingClientRect();
  return { kind: "row", style: { top: bar.bottom + rowGap } };
}

/**
 * One toast at a time, the oldest first, the others counted on it and waiting
 * their turn: a toast never covers a control or the page's text. It sits in
 * the title bar's free middle; when that is too narrow for it, the page makes
 * room for it below the bar (`--toast-row`, which dialogs keep clear of too).
 */
export function Toasts() {
  const toasts = useAppStore((s) => s.toasts);
  // The title bar goes while the app is locked and comes back at unlock.
  const locked = useAppStore((s) => s.isLocked);
  const head = toasts[0];
  const waiting = toasts.length - 1;
  const item = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Place>({ kind: "top" });
  const [layouts, setLayouts] = useState(0);

  // Placed before the frame is drawn.
  useLayoutEffect(() => {
    if (item.current) setPlace(placeFor(item.current));
  }, [head?.id, waiting, locked, layouts]);

  // A wider or narrower window, or a zoom, changes the band.
  const shown = head !== undefined;
  useEffect(() => {
    if (!shown) return;
    const again = () => setLayouts((n) => n + 1);
    window.addEventListener("resize", again);
    const area = document.querySelector("[data-toast-area]");
    const observer = area && typeof ResizeObserver !== "undefined" ? new ResizeObserver(again) : null;
    if (area) observer?.observe(area);
    return () => {
      window.removeEventListener("resize", again);
      observer?.disconnect();
    };
  }, [shown, locked]);

  // The room the row takes below the title bar.
  const row = shown && place.kind === "row";
  useLayoutEffect(() => {
    if (!row || !item.current) return;
    const root = document.documentElement.style;
    root.setProperty("--toast-row", `${item.current.offsetHeight + 2 * rowGap}px`);
    return () => {
      root.removeProperty("--toast-row");
    };
  }, [row, place]);

  return (
    <div className={`toast-stack at-${place.kind}`} aria-live="polite" style={place.style}>
      {head && <ToastItem key={head.id} toast={head} waiting={waiting} itemRef={item} />}
    </div>
  );
}
