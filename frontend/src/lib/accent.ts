import type { AccentName } from "../store/preferences";

type Theme = "light" | "dark";

// Main and hover colour for the light theme, then for the dark theme.
const accents: Record<AccentName, [string, string, string, string]> = {
  red: ["#dc2626", "#b91c1c", "#ef4444", "#f87171"],
  pink: ["#db2777", "#be185d", "#ec4899", "#f472b6"],
  green: ["#16a34a", "#15803d", "#22c55e", "#4ade80"],
  teal: ["#0d9488", "#0f766e", "#14b8a6", "#2dd4bf"],
  blue: ["#2563eb", "#1d4ed8", "#3b82f6", "#60a5fa"],
  sky: ["#0284c7", "#0369a1", "#0ea5e9", "#38bdf8"],
  purple: ["#7c3aed", "#6d28d9", "#8b5cf6", "#a78bfa"],
  gold: ["#ca8a04", "#a16207", "#eab308", "#facc15"],
  slate: ["#475569", "#334155", "#64748b", "#94a3b8"],
};

export function accentColors(name: AccentName, theme: Theme): { main: string; hover: string } {
  const row = accents[name] ?? accents.purple;
  return theme === "dark" ? { main: row[2], hover: row[3] } : { main: row[0], hover: row[1] };
}

function rgb(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function accentVariables(name: AccentName, theme: Theme): Record<string, string> {
  const { main, hover } = accentColors(name, theme);
  const [r, g, b] = rgb(main);
  const alpha = (a: number) => `rgba(${r}, ${g}, ${b}, ${a})`;
  const dark = theme === "dark";
  return {
    "--color-accent": main,
    "--color-accent-hover": hover,
    "--color-accent-rgb": `${r}, ${g}, ${b}`,
    "--color-accent-light": alpha(dark ? 0.15 : 0.1),
    "--color-accent-dark": alpha(0.9),
    "--color-accent-glow": alpha(dark ? 0.25 : 0.3),
  };
}

export function applyTheme(theme: Theme, accent: AccentName, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("dark", theme === "dark");
  for (const [name, value] of Object.entries(accentVariables(accent, theme))) root.style.setProperty(name, value);
}
