import { AlertTriangle, CheckCircle2, Info, X, XCircle } from "lucide-react";
import { type CSSProperties, useEffect, useLayoutEffect, useState } from "react";
import { useAppStore } from "../store/appStore";
import type { Toast, ToastType } from "../store/types";
import "./Toasts.css";

const icons: Record<ToastType, typeof Info> = {
  success: CheckCircle2,
  error: XCircle,
  warning: AlertTriangle,
  info: Info,
};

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
      <button className="icon-btn toast-close" aria-label="Close notification" onClick={() => removeToast(toast.id)}>
        <X size={14} />
      </button>
    </div>
  );
}

// Narrower than this, the title bar's free middle cannot hold a toast, which then goes just below the bar.
const minAreaWidth = 256;

/** Where the stack goes: the middle of the title bar's free area (marked `data-toast-area`) when it has one. */
function placement(): CSSProperties | undefined {
  const area = document.querySelector("[data-toast-area]")?.getBoundingClientRect();
  if (!area) return undefined;
  if (area.width < minAreaWidth) return { top: area.bottom + 8 };
  return { left: area.left + area.width / 2, maxWidth: area.width - 16 };
}

export function Toasts() {
  const toasts = useAppStore((s) => s.toasts);
  const [style, setStyle] = useState<CSSProperties | undefined>();
  const shown = toasts.length > 0;
  useLayoutEffect(() => {
    if (!shown) return;
    const place = () => setStyle(placement());
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [shown, toasts]);
  return (
    <div className="toast-stack" aria-live="polite" style={style}>
      {toasts.map((t) => (
        <ToastItem key={t.id} toast={t} />
      ))}
    </div>
  );
}
