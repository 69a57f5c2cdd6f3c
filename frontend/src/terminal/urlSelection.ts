/**
 * The web address a terminal selection names, or null when it names none.
 * Only http(s) addresses and "www." names are offered; the latter are opened over https.
 */
export function urlFromSelection(selection: string): string | null {
  const text = selection.trim();
  if (/^https?:\/\/\S/i.test(text)) return text;
  if (/^www\.\S/i.test(text)) return `https://${text}`;
  return null;
}

/** Links found in the output open only when they are web addresses. */
export function isWebUrl(url: string): boolean {
  return /^https?:\/\/\S/i.test(url);
}
