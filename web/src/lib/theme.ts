import { readStorage, StorageKeys, writeStorage } from './storage.ts';
import type { Theme } from './pageTypes.ts';

// A stored choice wins; otherwise the system's light preference, else dark.
export function initialTheme(): Theme {
  const stored = readStorage(StorageKeys.theme);
  if (stored === 'dark' || stored === 'light') return stored;
  const prefersLight =
    typeof window.matchMedia === 'function' &&
    window.matchMedia('(prefers-color-scheme: light)').matches;
  return prefersLight ? 'light' : 'dark';
}

export function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  root.setAttribute('data-theme', theme);
  root.classList.toggle('dark', theme === 'dark');
  writeStorage(StorageKeys.theme, theme);
}
