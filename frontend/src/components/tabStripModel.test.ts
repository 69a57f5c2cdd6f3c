import { describe, expect, it } from "vitest";
import { hiddenSides, isWhole, revealFrom, type Span, stepFrom, tailRoom } from "./tabStripModel";

// Four tabs of 100 px after 8 px of padding, 2 px apart, in a strip 250 px wide:
// two whole tabs show at a time.
const spans: Span[] = [0, 1, 2, 3].map((i) => ({ start: 8 + i * 102, end: 108 + i * 102 }));
const width = 250;
const shown = (from: number) => spans.map((s, i) => (isWhole(s, from, width) ? i : -1)).filter((i) => i >= 0);

describe("tab strip stops", () => {
  it("stops only where a tab starts, so the tabs beside the shown ones are hidden, not cut", () => {
    // The last tab revealed from the start: the first stop from which it fits, not its end against the edge.
    const last = revealFrom(spans, 3, 0, width);
    expect(last).toBe(204);
    expect(shown(last)).toEqual([2, 3]);
    // From there the first tab comes back as the first one shown.
    expect(revealFrom(spans, 0, last, width)).toBe(0);
  });

  it("leaves a whole tab where it is", () => {
    expect(revealFrom(spans, 1, 0, width)).toBe(0);
    expect(revealFrom(spans, 2, 102, width)).toBe(102);
  });

  it("moves to a stop when the strip changed width since it stopped", () => {
    // Stopped at 204 in a wider strip, then narrowed and scrolled back to its end at 174: the third tab is cut.
    expect(revealFrom(spans, 3, 174, width)).toBe(204);
    // The tab before the cut one shows whole from the stop before, which brings that one back.
    expect(revealFrom(spans, 2, 150, width)).toBe(102);
  });

  it.each([
    { from: 0, side: "right" as const, to: 102, shows: [1, 2] },
    { from: 102, side: "right" as const, to: 204, shows: [2, 3] },
    { from: 204, side: "right" as const, to: 204, shows: [2, 3] },
    { from: 204, side: "left" as const, to: 102, shows: [1, 2] },
    { from: 102, side: "left" as const, to: 0, shows: [0, 1] },
    { from: 0, side: "left" as const, to: 0, shows: [0, 1] },
  ])("an arrow moves one tab: $side from $from", ({ from, side, to, shows }) => {
    expect(stepFrom(spans, side, from, width)).toBe(to);
    expect(shown(to)).toEqual(shows);
  });

  it("says on which sides tabs are hidden", () => {
    expect(hiddenSides(spans, 0, width)).toEqual({ left: false, right: true });
    expect(hiddenSides(spans, 102, width)).toEqual({ left: true, right: true });
    expect(hiddenSides(spans, 204, width)).toEqual({ left: true, right: false });
    expect(hiddenSides(spans, 0, 500)).toEqual({ left: false, right: false });
  });

  it("adds room past the last tab when the last stop lies beyond the content's end", () => {
    // Content ends at 424 (8 px padding after the last tab); the last stop, 204, needs 204 + 250 = 454.
    expect(tailRoom(spans, width, 424)).toBe(30);
    expect(tailRoom(spans, 500, 424)).toBe(0);
  });
});
