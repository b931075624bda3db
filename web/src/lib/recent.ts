// The recent-station lists: JSON arrays of ids, most recent first, at most 8 after an activation.

export const RECENT_LIMIT = 8;

export function parseRecentList(text: string | null): string[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
}

export function withRecent(list: string[], id: string): string[] {
  return [id, ...list.filter((entry) => entry !== id)].slice(0, RECENT_LIMIT);
}
