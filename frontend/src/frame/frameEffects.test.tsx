import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { usePageClasses } from "./frameEffects";

type Answer = boolean | "unknown";

const queries = {
  transparency: "(prefers-reduced-transparency: reduce)",
  motion: "(prefers-reduced-motion: reduce)",
  contrast: "(prefers-contrast: more)",
};

/** A media-query stand-in: an unknown feature parses as "not all", as engines do. */
function stubMatchMedia(answers: Record<keyof typeof queries, Answer>) {
  const listeners = new Map<string, () => void>();
  const lists = new Map<string, { matches: boolean; media: string }>();
  Object.defineProperty(window, "matchMedia", {
    configurable: true,
    value: (query: string) => {
      const name = (Object.keys(queries) as (keyof typeof queries)[]).find((k) => queries[k] === query)!;
      const answer = answers[name];
      const list = {
        matches: answer === true,
        media: answer === "unknown" ? "not all" : query,
        addEventListener: (_: string, fn: () => void) => listeners.set(query, fn),
        removeEventListener: () => listeners.delete(query),
      };
      lists.set(query, list);
      return list;
    },
  });
  return {
    change(query: string, matches: boolean) {
      lists.get(query)!.matches = matches;
      listeners.get(query)?.();
    },
  };
}

const classes = () =>
  ["reduced-transparency", "reduced-motion", "high-contrast"].filter((c) => document.documentElement.classList.contains(c));

afterEach(() => {
  delete (window as { matchMedia?: unknown }).matchMedia;
  document.documentElement.className = "";
});

describe("page classes", () => {
  it.each<[string, Record<keyof typeof queries, Answer>, string[]]>([
    ["the system asks for nothing", { transparency: false, motion: false, contrast: false }, []],
    ["the system asks for everything", { transparency: true, motion: true, contrast: true }, ["reduced-transparency", "reduced-motion", "high-contrast"]],
    ["no engine answers", { transparency: "unknown", motion: "unknown", contrast: "unknown" }, ["reduced-transparency", "reduced-motion"]],
    ["only transparency cannot be asked", { transparency: "unknown", motion: false, contrast: true }, ["reduced-transparency", "high-contrast"]],
  ])("when %s", (_, answers, expected) => {
    stubMatchMedia(answers);
    renderHook(() => usePageClasses(false));
    expect(classes()).toEqual(expected);
  });

  it("follows a change of the system setting", () => {
    const media = stubMatchMedia({ transparency: false, motion: false, contrast: false });
    renderHook(() => usePageClasses(false));
    act(() => media.change(queries.motion, true));
    expect(classes()).toEqual(["reduced-motion"]);
  });
});
