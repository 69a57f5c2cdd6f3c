import { useEffect, useState } from "react";

let aCardWasShown = false;

/**
 * An auth card's class. A card rises into view as the screens change, save
 * the page's first: drawn with the window, it has nothing to move from, and
 * the login screen is up and still as soon as it is drawn.
 */
export function useAuthCardClass(extra?: string): string {
  const [first] = useState(() => !aCardWasShown);
  useEffect(() => {
    aCardWasShown = true;
  }, []);
  return ["auth-card", first && "at-start", extra].filter(Boolean).join(" ");
}
