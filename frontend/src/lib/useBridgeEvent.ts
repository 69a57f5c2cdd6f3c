import { useEffect, useRef } from "react";

type Unlisten = () => void;

/**
 * Listens to a back-end event while the component is mounted, always calling
 * the latest handler; a subscription that completes after unmount ends at once.
 */
export function useBridgeEvent<T>(
  subscribe: (handler: (payload: T) => void) => Promise<Unlisten>,
  handler: (payload: T) => void,
): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    let unlisten: Unlisten | undefined;
    let live = true;
    void subscribe((p) => ref.current(p)).then((u) => {
      if (live) unlisten = u;
      else u();
    });
    return () => {
      live = false;
      unlisten?.();
    };
  }, [subscribe]);
}
