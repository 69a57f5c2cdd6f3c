import { Maximize2, Minimize2, Minus, X } from "lucide-react";
import type { MouseEvent } from "react";
import { osType } from "../api/bridge";
import { closeWindow, minimizeWindow, startDraggingWindow, toggleMaximizeWindow } from "../api/shell";
import { useWindowMaximized } from "./windowMaximized";
import "./WindowControls.css";

const ignore = () => undefined;

/**
 * For a bar that stands in for the missing system title bar: a press on an empty
 * part moves the window, a double click toggles maximise.
 */
export function onTitleBarMouseDown(e: MouseEvent<HTMLElement>) {
  if (e.button !== 0 || (e.target as HTMLElement).closest("button, input, a, [role=menu]")) return;
  if (e.detail === 2) toggleMaximizeWindow().catch(ignore);
  else startDraggingWindow().catch(ignore);
}

/** Minimise, maximise and close; on macOS at the bar's left, elsewhere at its right. */
export function WindowControls({ mac }: { mac: boolean }) {
  const maximized = useWindowMaximized();
  const minimize = () => minimizeWindow().catch(ignore);
  const toggle = () => toggleMaximizeWindow().catch(ignore);
  const close = () => closeWindow().catch(ignore);
  if (mac) {
    return (
      <div className="window-controls mac">
        <button className="traffic close" title="Close" aria-label="Close" onClick={close} />
        <button className="traffic minimize" title="Minimize" aria-label="Minimize" onClick={minimize} />
        <button className="traffic zoom" title="Zoom" aria-label="Zoom" onClick={toggle} />
      </div>
    );
  }
  const maxLabel = maximized ? "Restore Down" : "Maximize";
  return (
    <div className="window-controls">
      <button className="window-btn" title="Minimize" aria-label="Minimize" onClick={minimize}>
        <Minus size={14} />
      </button>
      <button className="window-btn" title={maxLabel} aria-label={maxLabel} onClick={toggle}>
        {maximized ? <Minimize2 size={13} /> : <Maximize2 size={13} />}
      </button>
      <button className="window-btn close" title="Close" aria-label="Close" onClick={close}>
        <X size={15} />
      </button>
    </div>
  );
}

/** The title bar of the screens before the main view: only the drag area and the window buttons. */
export function DragStrip() {
  const mac = osType() === "macos";
  return (
    <div className={mac ? "drag-strip mac" : "drag-strip"} onMouseDown={onTitleBarMouseDown}>
      <WindowControls mac={mac} />
    </div>
  );
}
