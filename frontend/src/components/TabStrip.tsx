import { ChevronLeft, ChevronRight } from "lucide-react";
import type { ReactNode } from "react";
import type { Side } from "./tabStripModel";
import { useTabStrip } from "./useTabStrip";
import "./TabStrip.css";

/** Shown while tabs are hidden: enabled while some are on its side, a click brings the next one into view. */
function StripArrow({ side, enabled, onClick }: { side: Side; enabled: boolean; onClick: () => void }) {
  const label = side === "left" ? "Scroll tabs left" : "Scroll tabs right";
  return (
    <button
      type="button"
      className={`tab-strip-arrow ${side}`}
      title={label}
      aria-label={label}
      disabled={!enabled}
      onClick={onClick}
    >
      {side === "left" ? <ChevronLeft size={14} /> : <ChevronRight size={14} />}
    </button>
  );
}

interface Props {
  /** The tab list's accessible name. */
  label?: string;
  /** Classes of the strip: the list with its arrows. */
  className?: string;
  /** Classes of the list itself. */
  listClassName?: string;
  /** A list laid out as a column; it still gets arrows if it turns into a row. */
  vertical?: boolean;
  /** One child per tab: the tab itself, or a box holding it (with its close button, say). */
  children: ReactNode;
}

/**
 * Every strip of tabs: shows each tab whole or not at all, keeps the selected
 * one in view, and while tabs are hidden shows arrows that reach them.
 */
export function TabStrip({ label, className, listClassName, vertical, children }: Props) {
  const { list, hidden, step } = useTabStrip();
  const arrows = hidden.left || hidden.right;
  return (
    <div className={className ? `tab-strip ${className}` : "tab-strip"}>
      {arrows && <StripArrow side="left" enabled={hidden.left} onClick={() => step("left")} />}
      <div
        ref={list}
        role="tablist"
        aria-label={label}
        aria-orientation={vertical ? "vertical" : undefined}
        className={listClassName ? `tab-strip-tabs ${listClassName}` : "tab-strip-tabs"}
      >
        {children}
      </div>
      {arrows && <StripArrow side="right" enabled={hidden.right} onClick={() => step("right")} />}
    </div>
  );
}
