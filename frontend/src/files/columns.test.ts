import { describe, expect, it } from "vitest";
import { type ColumnForm, columnForm, dateText, exactSize, sizeText } from "./columns";

describe("dateText", () => {
  const now = new Date(Date.UTC(2026, 11, 17, 9, 30));
  it.each<[string, ColumnForm, string]>([
    ["2026-12-07 08:05:09", "full", "2026-12-07 08:05:09"],
    ["2026-12-07 08:05:09", "medium", "Dec 7 08:05"],
    ["2026-12-07 08:05:09", "short", "Dec 7"],
    ["2024-01-31 23:59:59", "medium", "2024-01-31"],
    ["2024-01-31 23:59:59", "short", "2024-01-31"],
    // An FTP listing's forms: a time without a year is of the last twelve months.
    ["Mar 03 09:15", "medium", "Mar 3 09:15"],
    ["Dec 24 18:00", "short", "2025-12-24"],
    ["Jun 01 2019", "short", "2019-06-01"],
    ["Unknown", "short", "Unknown"],
  ])("%s as %s", (text, form, shown) => {
    expect(dateText(text, form, now)).toBe(shown);
  });
});

describe("the column forms", () => {
  it("shortens as the pane narrows", () => {
    expect([40, 32, 30, 23.5, 21, 20, 14, 10].map(columnForm)).toEqual([
      "full",
      "full",
      "medium",
      "medium",
      "short",
      "size",
      "size",
      "name",
    ]);
  });
  it("keeps two decimals only in the full form, and the exact size for the tooltip", () => {
    expect([sizeText(235_520, "full"), sizeText(235_520, "medium"), sizeText(235_520, "short")]).toEqual([
      "230.00 KB",
      "230 KB",
      "230 KB",
    ]);
    expect([exactSize(1), exactSize(1_234_567)]).toEqual(["1 byte", "1,234,567 bytes"]);
  });
});
