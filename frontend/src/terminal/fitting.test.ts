import { describe, expect, it, vi } from "vitest";
import { sizeReporter } from "./fitting";
import { Lifetime } from "./lifetime";

/** A host whose box is `box`, and a grid that fits to `grid`. */
function reporter(report: (cols: number, rows: number) => Promise<unknown>) {
  const state = { box: { width: 800, height: 400 }, grid: { cols: 120, rows: 40 }, fits: 0 };
  const host = document.createElement("div");
  host.getBoundingClientRect = () => ({ ...state.box }) as DOMRect;
  const life = new Lifetime();
  const failed = vi.fn();
  const fitAndReport = sizeReporter(host, () => (state.fits++, state.grid), report, failed, life);
  return { state, life, failed, fitAndReport };
}

describe("fitting the grid", () => {
  it("reports each new size once; a size whose report failed is reported again", async () => {
    const reports: string[] = [];
    let refuse = false;
    const r = reporter(async (cols, rows) => {
      reports.push(`${cols}x${rows}`);
      if (refuse) throw "Session not found";
    });
    expect(r.fitAndReport()).toBe(true);
    expect(r.fitAndReport()).toBe(true);
    expect(reports).toEqual(["120x40"]);

    refuse = true;
    r.state.grid = { cols: 100, rows: 30 };
    r.fitAndReport();
    await vi.waitFor(() => expect(r.failed).toHaveBeenCalledWith("Session not found"));
    refuse = false;
    r.fitAndReport();
    expect(reports).toEqual(["120x40", "100x30", "100x30"]);
    expect(r.state.fits).toBe(4);
  });

  it.each([
    ["a hidden host", { width: 0, height: 0 }, { cols: 120, rows: 40 }, false, 0],
    ["a grid too small to hold a cell", { width: 800, height: 400 }, { cols: 0, rows: 1 }, true, 1],
  ])("%s reports nothing", (_, box, grid, answer, fits) => {
    const report = vi.fn(async () => undefined);
    const r = reporter(report);
    r.state.box = box;
    r.state.grid = grid;
    expect(r.fitAndReport()).toBe(answer);
    expect(r.state.fits).toBe(fits);
    expect(report).not.toHaveBeenCalled();
  });

  it("does nothing once the emulator is gone", () => {
    const report = vi.fn(async () => undefined);
    const r = reporter(report);
    r.life.end();
    expect(r.fitAndReport()).toBe(false);
    expect(r.state.fits).toBe(0);
    expect(report).not.toHaveBeenCalled();
  });
});
