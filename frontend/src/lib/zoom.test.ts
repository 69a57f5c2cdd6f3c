import { describe, expect, it } from "vitest";
import { clampZoom, zoomIn, zoomOut, zoomPercent } from "./zoom";

describe("zoom steps", () => {
  it.each([
    [1, 1.1, 0.9],
    [3, 3, 2.5],
    [0.5, 0.67, 0.5],
    [1.2, 1.5, 1.1], // between steps, as reached from the settings page
    [0.4, 0.67, 0.5],
    [3.5, 3, 2.5],
  ])("from %d: in %d, out %d", (from, inTo, outTo) => {
    expect(zoomIn(from)).toBe(inTo);
    expect(zoomOut(from)).toBe(outTo);
  });

  it.each([
    [0.1, 0.5],
    [4, 3],
    [1.3, 1.3],
    [Number.NaN, 1],
  ])("a direct set of %d clamps to %d", (value, clamped) => {
    expect(clampZoom(value)).toBe(clamped);
  });

  it("shows whole percentages", () => {
    expect(zoomPercent(0.67)).toBe("67%");
    expect(zoomPercent(1.1)).toBe("110%");
  });
});
