// The page's settings in local storage. A key that cannot be read counts as absent, and a
// refused write is ignored.

export const StorageKeys = {
  theme: 'veltrane-theme',
  domain: 'veltrane-domain',
  recentStations: 'veltrane-recent-stations',
  recentClimateStations: 'veltrane-recent-climate-stations',
  hydatOnlineOnly: 'veltrane-hydat-online-only',
  lastExportDir: 'veltrane-last-export-dir',
  nhnOverlay: 'veltrane-nhn-overlay',
} as const;

export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Settings are a convenience: the page works on without them.
  }
}
