// The current domain's error for the global alert, and its dismissal. A dismissed text stays
// hidden when it comes back by itself; a Sync that fails shows it again.
import { useState } from 'react';
import type { Catalog } from './useCatalog.ts';

export function useGlobalError(catalog: Catalog<unknown>) {
  const [dismissed, setDismissed] = useState<string | null>(null);
  const text = catalog.errorText;
  return {
    shown: text !== null && text !== dismissed ? text : null,
    dismiss: () => {
      catalog.refresh.reset();
      setDismissed(text);
    },
    sync: () => catalog.startRefresh(() => setDismissed(null)),
  };
}
