import { describe, expect, it } from "vitest";
import { type PageLayout, toastRoom } from "./toastRoom";

// 1024x700 at 16 px: title bar and tab strip down to 80, footer from 670.
const page: PageLayout = { width: 1024, height: 700, rem: 16, ceiling: 80, floor: 670, dialog: null };

describe("toastRoom", () => {
  it.each([
    ["no dialog: the corner above the footer, below the bars", page, { right: 12, bottom: 42, width: 384, height: 566 }],
    ["at a high zoom, half the window at most", { ...page, rem: 24 }, { right: 18, bottom: 48, width: 512, height: 554 }],
    [
      "a small dialog: beside it, down to the window's bottom",
      { ...page, dialog: { left: 312, top: 250, right: 712, bottom: 450 } },
      { right: 12, bottom: 12, width: 288, height: 596 },
    ],
    [
      "a wide dialog: the band below it, the window's width",
      { ...page, dialog: { left: 96, top: 52, right: 928, bottom: 648 } },
      { right: 12, bottom: 4, width: 1000, height: 44 },
    ],
  ])("%s", (_name, layout, room) => {
    expect(toastRoom(layout)).toEqual(room);
  });
});
