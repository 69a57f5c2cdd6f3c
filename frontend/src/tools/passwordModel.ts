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
