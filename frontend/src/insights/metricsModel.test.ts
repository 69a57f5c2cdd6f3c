import { describe, expect, it } from "vitest";
import { connectionStateColor } from "./metricsModel";

describe("connectionStateColor", () => {
  // The server lists sockets with the states its socket tool prints (ESTAB, TIME-WAIT, ...).
  it.each([
    ["ESTAB", "#10b981"],
    ["established", "#10b981"],
    ["LISTEN", "#3b82f6"],
    ["CLOSE-WAIT", "#ef4444"],
    ["TIME-WAIT", "#f59e0b"],
    ["TIME_WAIT", "#f59e0b"],
    ["UNCONN", "var(--text-tertiary)"],
  ])("%s", (state, color) => {
    expect(connectionStateColor(state)).toBe(color);
  });
});
