// The theme: read at the first render, applied to the document and stored on every change.
import { useLayoutEffect, useState } from 'react';
import { applyTheme, initialTheme } from '../lib/theme.ts';
import type { Theme } from '../lib/pageTypes.ts';

export function useTheme() {
  const [theme, setTheme] = useState<Theme>(initialTheme);
  useLayoutEffect(() => applyTheme(theme), [theme]);
  return [theme, setTheme] as const;
}
