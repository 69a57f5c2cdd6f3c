import { type FocusEvent, type RefObject, useEffect, useState } from "react";

/**
 * Whether the focus is in the pane at `ref`. A list that goes away under the
 * focus (an empty folder, a delete) leaves it with the pane, not the page.
 */
export function usePaneFocus(ref: RefObject<HTMLElement | null>, listShown: boolean) {
  const [focused, setFocused] = useState(false);
  useEffect(() => {
    if (!listShown && focused && document.activeElement === document.body) ref.current?.focus();
  }, [ref, listShown, focused]);
  return {
    focused,
    onFocus: () => setFocused(true),
    onBlur: (e: FocusEvent) => {
      if (!ref.current?.contains(e.relatedTarget as Node | null)) setFocused(false);
    },
  };
}
