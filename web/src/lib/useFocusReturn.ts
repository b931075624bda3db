// Where the focus goes when the detail panel closes: back to what opened it (a search result's
// input, the map), or to the station search when that is gone or was the page itself.
import { useRef } from 'react';

export const FOCUS_FALLBACK = 'data-focus-fallback';

export function useFocusReturn() {
  const opener = useRef<HTMLElement | null>(null);
  return {
    remember: () => {
      const element = document.activeElement;
      opener.current = element instanceof HTMLElement && element !== document.body ? element : null;
    },
    restore: () => {
      const back = opener.current?.isConnected ? opener.current : null;
      opener.current = null;
      (back ?? document.querySelector<HTMLElement>(`[${FOCUS_FALLBACK}]`))?.focus();
    },
  };
}
