// Sizes and speeds as the file views show them: scaled by powers of 1024, two decimals.

function scaled(value: number, units: readonly string[]): string {
  // Counted, not taken from a logarithm: log(1024 ** 2) / log(1024) is not exactly 2.
  let i = 0;
  while (i < units.length - 1 && value >= 1024 ** (i + 1)) i++;
  return `${(value / 1024 ** i).toFixed(2)} ${units[i]}`;
}

/** "0 B", else two decimals in the largest unit not above the size. */
export function formatBytes(bytes: number): string {
  return bytes > 0 ? scaled(bytes, ["B", "KB", "MB", "GB"]) : "0 B";
}

/** Bytes per second as shown on a transfer card. */
export function formatSpeed(bytesPerSecond: number): string {
  return bytesPerSecond > 0 ? scaled(bytesPerSecond, ["B/s", "KB/s", "MB/s", "GB/s"]) : "0 B/s";
}
