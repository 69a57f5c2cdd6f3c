import type { PasswordOptions } from "../api/types";

export const defaultPasswordOptions: PasswordOptions = {
  length: 20,
  uppercase: true,
  lowercase: true,
  numbers: true,
  symbols: true,
  easyToRead: false,
  easyToSay: false,
  allCharacters: false,
  excludeChars: "",
  minUppercase: 1,
  minLowercase: 1,
  minNumbers: 1,
  minSymbols: 1,
};

export const HISTORY_SIZE = 5;

const strengthPercent: Record<string, number> = { weak: 20, fair: 40, good: 60, strong: 80, "very-strong": 100 };

/** The meter for a strength rating: its label, width and colour class. */
export function passwordMeter(strength: string): { label: string; percent: number; tone: string } {
  const percent = strengthPercent[strength] ?? 0;
  const tone = percent >= 80 ? "success" : percent >= 60 ? "info" : percent >= 40 ? "warning" : "error";
  return { label: strength.replace("-", " "), percent, tone };
}

export const noCharacterType = (o: PasswordOptions) => !o.uppercase && !o.lowercase && !o.numbers && !o.symbols;

/** A minimum as sent: a field left empty or below zero asks for none. */
const minimum = (n: number) => (Number.isFinite(n) ? Math.max(0, n) : 0);

/** The options as sent; the minimum fields may be empty (NaN) while the user types. */
export function requestOptions(o: PasswordOptions): PasswordOptions {
  return {
    ...o,
    minUppercase: minimum(o.minUppercase),
    minLowercase: minimum(o.minLowercase),
    minNumbers: minimum(o.minNumbers),
    minSymbols: minimum(o.minSymbols),
  };
}

/** The back end never cuts the required characters: when the switched-on classes' minimums add up to more than the
 * length, the password has that many characters instead. */
export function effectiveLength(options: PasswordOptions): number {
  const o = requestOptions(options);
  const required =
    (o.uppercase ? o.minUppercase : 0) + (o.lowercase ? o.minLowercase : 0) + (o.numbers ? o.minNumbers : 0) + (o.symbols ? o.minSymbols : 0);
  return Math.max(o.length, required);
}
