export type StrengthLabel = "Weak" | "Fair" | "Good" | "Strong";

export interface PasswordStrength {
  /** 0 to 6: one point per rule met. */
  score: number;
  label: StrengthLabel;
  /** Filled bars out of four. */
  bars: 1 | 2 | 3 | 4;
}

export function rateStrength(password: string): PasswordStrength {
  const rules = [
    password.length >= 8,
    password.length >= 12,
    // Letters of any script count as letters, not as symbols.
    /\p{Ll}/u.test(password),
    /\p{Lu}/u.test(password),
    /\p{Nd}/u.test(password),
    /[^\p{L}\p{N}]/u.test(password),
  ];
  const score = rules.filter(Boolean).length;
  if (score <= 2) return { score, label: "Weak", bars: 1 };
  if (score <= 4) return { score, label: "Fair", bars: 2 };
  if (score === 5) return { score, label: "Good", bars: 3 };
  return { score, label: "Strong", bars: 4 };
}
