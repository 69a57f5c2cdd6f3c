import type { ProfileMetadata } from "../api/types";

function time(p: ProfileMetadata): number {
  const t = Date.parse(p.lastUsedAt);
  // An unreadable time stamp sorts last rather than breaking the order.
  return Number.isNaN(t) ? -Infinity : t;
}

/** Most recently used first. */
export function sortProfiles(profiles: ProfileMetadata[]): ProfileMetadata[] {
  return [...profiles].sort((a, b) => time(b) - time(a));
}

/** The first (newest) entry reads "Recently"; the others show their date in the user's locale. */
export function lastUsedText(profile: ProfileMetadata, index: number): string {
  if (index === 0) return "Last used: Recently";
  const t = Date.parse(profile.lastUsedAt);
  return "Last used: " + (Number.isNaN(t) ? profile.lastUsedAt : new Date(t).toLocaleDateString());
}
