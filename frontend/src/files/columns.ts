import { formatBytes, formatBytesShort } from "../lib/format";
import { parseModified } from "./model";

// The size and date columns of a pane, in the form its width leaves room for.
// Each form has a column as wide as its longest text (files.css), so a figure
// is never cut: a narrower pane shows a shorter form and the name gives way.

/**
 * "full": "1023.99 MB", "2024-01-31 23:59:59"; "medium": "1023 KB", "Jan 31
 * 23:59"; "short": "1023 KB", "Jan 31". Narrower still the date goes
 * ("size"), then the size ("name"): their texts move to the name's tooltip.
 */
export type ColumnForm = "full" | "medium" | "short" | "size" | "name";

/**
 * The form for a pane `rem` wide: the fullest one that leaves the name some
 * room beside its columns (12rem beside the full ones, 4rem beside the size alone).
 */
export function columnForm(rem: number): ColumnForm {
  if (rem >= 32) return "full";
  if (rem >= 23.5) return "medium";
  if (rem >= 20.5) return "short";
  return rem >= 14 ? "size" : "name";
}

const monthNames = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const two = (n: number) => String(n).padStart(2, "0");

/**
 * The modified time in `form`: the back end's own text when full; else a day
 * of this year without its year ("Dec 7", with the time when medium), and an
 * other year's as "2024-01-31". Shown in UTC, as the full text is. A text
 * that is no date stays as it is.
 */
export function dateText(modified: string, form: ColumnForm, now: Date = new Date()): string {
  if (form === "full") return modified;
  const ms = parseModified(modified, now);
  if (ms === null) return modified;
  const t = new Date(ms);
  if (t.getUTCFullYear() !== now.getUTCFullYear()) {
    return `${t.getUTCFullYear()}-${two(t.getUTCMonth() + 1)}-${two(t.getUTCDate())}`;
  }
  const day = `${monthNames[t.getUTCMonth()]} ${t.getUTCDate()}`;
  return form === "medium" ? `${day} ${two(t.getUTCHours())}:${two(t.getUTCMinutes())}` : day;
}

/** The size in `form`: two decimals when full, fewer digits otherwise. */
export function sizeText(bytes: number, form: ColumnForm): string {
  return form === "full" ? formatBytes(bytes) : formatBytesShort(bytes);
}

const exact = new Intl.NumberFormat("en-US");

/** The size to the byte, for the cell's tooltip. */
export function exactSize(bytes: number): string {
  return `${exact.format(bytes)} ${bytes === 1 ? "byte" : "bytes"}`;
}
