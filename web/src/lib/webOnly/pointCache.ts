// Answers kept per request URL for the page's life. Each caller gets its own copy of every
// point, so a change on the page never reaches the cache.
export function createPointCache<T extends object>() {
  const entries = new Map<string, T[]>();
  const copy = (points: T[]) => points.map((point) => ({ ...point }));
  return async (url: string, load: () => Promise<T[]>): Promise<T[]> => {
    let points = entries.get(url);
    if (points === undefined) {
      points = await load();
      entries.set(url, points);
    }
    return copy(points);
  };
}
