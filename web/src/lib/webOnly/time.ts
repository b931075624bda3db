// Day arithmetic and timestamp order shared by the web-only fetchers.
export const DAY_MS = 86_400_000;

// Timestamps and dates in ISO form sort as text.
export const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
