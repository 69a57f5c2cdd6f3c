import { describe, expect, it } from "vitest";
import { formatBytes, formatSpeed } from "./format";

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
