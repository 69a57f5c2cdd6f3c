// Byte amounts as the views show them: scaled by powers of 1024.

/** The value divided by the largest power of 1024 not above it, and that power's unit. */
function scale(value: number, units: readonly string[]): [number, string] {
  // Counted, not taken from a logarithm: log(1024 ** 2) / log(1024) is not exactly 2.
  let i = 0;
  while (i < units.length - 1 && value >= 1024 ** (i + 1)) i++;
  return [value / 1024 ** i, units[i]];
}

function scaled(value: number, units: readonly string[], decimals = 2): string {
  const [amount, unit] = scale(value, units);
  return `${amount.toFixed(decimals)} ${unit}`;
}

/** "0 B", else two decimals in the largest unit not above the size. */
export function formatBytes(bytes: number): string {
  return bytes > 0 ? scaled(bytes, ["B", "KB", "MB", "GB"]) : "0 B";
}

/**
 * A size in at most four digits, for a narrow column: whole bytes, one decimal
 * below 10 of a larger unit ("1.5 MB"), whole units above ("230 KB").
 */
export function formatBytesShort(bytes: number): string {
  if (!(bytes > 0)) return "0 B";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let [amount, unit] = scale(bytes, units);
  // What rounds to 1024 of a unit is 1.0 of the next.
  const next = units.indexOf(unit) + 1;
  if (Math.round(amount) >= 1024 && next < units.length) [amount, unit] = [amount / 1024, units[next]];
  // 9.96 rounds to "10.0": shown whole, as any other amount of two digits.
  return unit !== "B" && amount < 9.95 ? `${amount.toFixed(1)} ${unit}` : `${Math.round(amount)} ${unit}`;
}

/** Bytes per second as shown on a transfer card. */
export function formatSpeed(bytesPerSecond: number): string {
  return bytesPerSecond > 0 ? scaled(bytesPerSecond, ["B/s", "KB/s", "MB/s", "GB/s"]) : "0 B/s";
}

/** A forward's traffic: one decimal, "0 B" for none. */
export function formatTransferred(bytes: number): string {
  return bytes > 0 ? scaled(bytes, ["B", "KB", "MB", "GB"], 1) : "0 B";
}

/** Memory and network figures: up to two decimals, trailing zeros dropped ("1.5 KB", "0 Bytes"). */
export function formatAmount(bytes: number): string {
  if (!(bytes > 0)) return "0 Bytes";
  const [amount, unit] = scale(bytes, ["Bytes", "KB", "MB", "GB", "TB"]);
  return `${Number(amount.toFixed(2))} ${unit}`;
}
