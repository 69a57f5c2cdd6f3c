import { ShieldCheck } from "lucide-react";
import type { ReactNode } from "react";
import { DragStrip } from "../components/WindowControls";
import { useAuthCardClass } from "./cardEntrance";
import "./auth.css";

/**
 * The full-window backdrop behind the start-up, login and lock cards; the window
 * has no system title bar, so it carries a strip to move and close it.
 */
export function AuthScreen({ children, className = "" }: { children: ReactNode; className?: string }) {
  return (
    <div className={`auth-screen ${className}`}>
      <DragStrip />
      <div className="auth-glow" aria-hidden="true" />
      <div className="auth-content">{children}</div>
    </div>
  );
}

/** A card on that backdrop, rising into view as the screens change. */
export function AuthCard({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={useAuthCardClass(className)}>{children}</div>;
}

export function BrandMark() {
  return (
    <div className="brand-mark" aria-hidden="true">
      <ShieldCheck size={28} />
    </div>
  );
}
