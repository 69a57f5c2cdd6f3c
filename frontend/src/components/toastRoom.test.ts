import { describe, expect, it } from "vitest";
import { type Box, type PageLayout, placeToasts } from "./toastRoom";

// 1024x700 at 16 px: title bar and tab strip down to 80, footer from 670; the
// room runs from 92 to 658, the usual column from 670.67 to 1012.
const page: PageLayout = { width: 1024, height: 700, rem: 16, ceiling: 80, floor: 670, dialogs: [], controls: [], spare: [] };
const usual = 1024 / 3;

/** `count` toasts, 50 px tall each, 40 px on a line of the window's width. */
const toasts = (count: number) => (width: number) => ({ toasts: Array<number>(count).fill(width >= 600 ? 40 : 50), gap: 8 });

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });

describe("placeToasts", () => {
  it.each([
    ["nothing in the way: the corner above the footer", {}, 3, { right: 12, bottom: 42, width: usual, height: 566 }, 3],
    [
      "a button in the lower right corner: above it",
      { controls: [box(900, 600, 1000, 640)] },
      3,
      { right: 12, bottom: 104, width: usual, height: 504 },
      3,
    ],
    [
      "a terminal's prompt on its last line: above it",
      { controls: [box(300, 630, 1012, 650)] },
      3,
      { right: 12, bottom: 74, width: usual, height: 534 },
      3,
    ],
    [
      "check boxes down the column and a button at its top: narrower, right of the boxes, below the button",
      { controls: [box(700, 92, 716, 658), box(900, 100, 1000, 130)] },
      3,
      { right: 12, bottom: 42, width: 292, height: 524 },
      3,
    ],
    [
      "the right half full of controls: the left edge",
      { controls: [box(600, 92, 1024, 658)] },
      3,
      { right: 1024 - 12 - usual, bottom: 42, width: usual, height: 566 },
      3,
    ],
    [
      "the right half full of controls, the sidebar's at the left: they give way",
      { controls: [box(600, 92, 1024, 658)], spare: [box(12, 92, 300, 658)] },
      3,
      { right: 1024 - 12 - usual, bottom: 42, width: usual, height: 566 },
      3,
    ],
    [
      "the sidebar's controls kept clear of while there is room below them",
      { controls: [box(600, 92, 1024, 658)], spare: [box(12, 92, 300, 400)] },
      3,
      { right: 1024 - 12 - usual, bottom: 42, width: usual, height: 254 },
      3,
    ],
    ["a burst: the newest within the share of the work area", {}, 8, { right: 12, bottom: 42, width: usual, height: 566 }, 4],
    [
      "controls everywhere: the corner, with the newest alone",
      { controls: [box(0, 0, 1024, 700)] },
      3,
      { right: 12, bottom: 42, width: usual, height: 566 },
      1,
    ],
    [
      "a small dialog: below it, down to the window's bottom",
      { dialogs: [box(312, 250, 712, 450)] },
      3,
      { right: 12, bottom: 4, width: usual, height: 242 },
      3,
    ],
    [
      "a wide dialog: the band the window's width below it, the newest alone",
      { dialogs: [box(96, 52, 928, 648)] },
      3,
      { right: 12, bottom: 4, width: 1000, height: 44 },
      1,
    ],
    [
      "a side panel at the right: left of it",
      { dialogs: [box(584, 52, 1024, 700)] },
      3,
      { right: 444, bottom: 4, width: usual, height: 604 },
      3,
    ],
    [
      "a dialog open: the controls behind it take no click and are not kept clear of",
      { dialogs: [box(312, 250, 712, 450)], controls: [box(900, 600, 1000, 640)] },
      3,
      { right: 12, bottom: 4, width: usual, height: 242 },
      3,
    ],
  ])("%s", (_name, layout, count, room, kept) => {
    const placed = placeToasts({ ...page, ...layout }, toasts(count));
    expect(placed.kept).toBe(kept);
    expect(placed.room.right).toBeCloseTo(room.right);
    expect(placed.room.bottom).toBeCloseTo(room.bottom);
    expect(placed.room.width).toBeCloseTo(room.width);
    expect(placed.room.height).toBeCloseTo(room.height);
  });
});
