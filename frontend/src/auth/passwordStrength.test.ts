import { describe, expect, it } from "vitest";
import { rateStrength } from "./passwordStrength";

describe("rateStrength", () => {
  it.each([
    ["a", 1, "Weak", 1],
    ["password", 2, "Weak", 1],
    ["Password", 3, "Fair", 2],
    ["Password1", 4, "Fair", 2],
    ["Password1!", 5, "Good", 3],
    ["passwordpassword1!", 5, "Good", 3],
    ["Password123!", 6, "Strong", 4],
    ["ÄÖÜäöü", 2, "Weak", 1],
    ["Straße-Ärger 9", 6, "Strong", 4],
  ] as const)("%s scores %i: %s with %i bars", (password, score, label, bars) => {
    expect(rateStrength(password)).toEqual({ score, label, bars });
  });
});
