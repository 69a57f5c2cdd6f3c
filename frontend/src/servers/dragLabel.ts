import type { DragEvent } from "react";

const DRAG_COLOR = "#3b82f6";

/** The drag image: a small blue label with the row's symbol and name. */
export function setDragLabel(e: DragEvent, text: string) {
  const label = document.createElement("div");
  label.className = "tree-drag-label";
  label.textContent = text;
  Object.assign(label.style, {
    position: "fixed",
    top: "-1000px",
    left: "-1000px",
    padding: "4px 10px",
    borderRadius: "6px",
    background: DRAG_COLOR,
    color: "#fff",
    font: "500 12px system-ui, sans-serif",
    whiteSpace: "nowrap",
    pointerEvents: "none",
  });
  document.body.appendChild(label);
  e.dataTransfer?.setDragImage?.(label, 12, 12);
  // The browser copies the image when the drag starts.
  setTimeout(() => label.remove(), 0);
}
