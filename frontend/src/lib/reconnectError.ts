/** The log line for a failed terminal reconnection, by what the error text says. */
export function reconnectFailureText(error: string): string {
  const lower = error.toLowerCase();
  if (lower.includes("authentication")) return "Reconnection failed: Authentication error";
  if (lower.includes("timeout")) return "Reconnection failed: Connection timeout";
  if (lower.includes("refused")) return "Reconnection failed: Connection refused";
  return `Reconnection failed: ${error}`;
}
