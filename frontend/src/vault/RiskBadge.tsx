const tones: Record<string, string> = { high: "danger", medium: "warning" };

export function RiskBadge({ level }: { level: string | null }) {
  if (!level) return null;
  return <span className={`vault-risk ${tones[level] ?? "safe"}`}>{level}</span>;
}
