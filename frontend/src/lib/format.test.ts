import { describe, expect, it } from "vitest";
import { formatAmount, formatBytes, formatBytesShort, formatSpeed, formatTransferred } from "./format";

describe("formatBytes and formatSpeed", () => {
  it.each([
    [0, "0 B", "0 B/s"],
    [0.5, "0.50 B", "0.50 B/s"],
    [1023, "1023.00 B", "1023.00 B/s"],
    [1024, "1.00 KB", "1.00 KB/s"],
    [1572864, "1.50 MB", "1.50 MB/s"],
    [1024 ** 2, "1.00 MB", "1.00 MB/s"],
    [1024 ** 3, "1.00 GB", "1.00 GB/s"],
    [5 * 1024 ** 4, "5120.00 GB", "5120.00 GB/s"],
  ])("%d", (n, size, speed) => {
    expect(formatBytes(n)).toBe(size);
    expect(formatSpeed(n)).toBe(speed);
  });
});

describe("formatTransferred and formatAmount", () => {
  it.each([
    [0, "0 B", "0 Bytes"],
    [512, "512.0 B", "512 Bytes"],
    [1024, "1.0 KB", "1 KB"],
    [1536, "1.5 KB", "1.5 KB"],
    [1024 ** 2 * 2.345, "2.3 MB", "2.35 MB"],
    [1024 ** 3, "1.0 GB", "1 GB"],
    [1024 ** 4 * 3, "3072.0 GB", "3 TB"],
  ])("%d", (n, transferred, amount) => {
    expect(formatTransferred(n)).toBe(transferred);
    expect(formatAmount(n)).toBe(amount);
  });
});

describe("formatBytesShort", () => {
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10188, "9.9 KB"],
    [10200, "10 KB"],
    [235_520, "230 KB"],
    [1024 ** 2 - 1, "1.0 MB"],
    [1023.99 * 1024 ** 2, "1.0 GB"],
    [1023.4 * 1024 ** 2, "1023 MB"],
    [1024 ** 3 * 2.5, "2.5 GB"],
    [1024 ** 4 * 3, "3.0 TB"],
  ])("%d", (n, text) => {
    expect(formatBytesShort(n)).toBe(text);
  });
});
