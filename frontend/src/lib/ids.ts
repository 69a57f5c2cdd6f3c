/** Front-end ids: a prefix, the current milliseconds and a random tail. */
export function timedId(prefix: string): string {
  return `${prefix}${Date.now()}-${Math.floor(Math.random() * 1e9)}`;
}
