// The current domain and each domain's own state, with the changes the views ask for. The
// domain, the address's station and the recent lists are written out whenever they change.
import { useEffect, useState } from 'react';
import { addressWithStation } from '../lib/address.ts';
import { StorageKeys, writeStorage } from '../lib/storage.ts';
import type { Domain, StationFilters } from '../lib/pageTypes.ts';
import {
  activate,
  addManySelected,
  clearSelected,
  initialDomainStates,
  RECENT_KEYS,
  setRetrievalOpen,
  storedDomain,
  toggleSelected,
  type DomainState,
} from './shellState.ts';

export function useDomains(embed: boolean) {
  const [domain, setDomain] = useState<Domain>(storedDomain);
  const [states, setStates] = useState(() =>
    initialDomainStates(domain, window.location.hash, embed),
  );
  const [focusNonce, setFocusNonce] = useState(0);

  const activeHydro = states.hydrometric.activeStation;
  const activeClimate = states.meteorological.activeStation;
  useEffect(() => {
    writeStorage(StorageKeys.domain, domain);
    const active = domain === 'hydrometric' ? activeHydro : activeClimate;
    window.history.replaceState(window.history.state, '', addressWithStation(window.location, active));
  }, [domain, activeHydro, activeClimate]);

  const recentHydro = states.hydrometric.recent;
  const recentClimate = states.meteorological.recent;
  useEffect(() => writeStorage(RECENT_KEYS.hydrometric, JSON.stringify(recentHydro)), [recentHydro]);
  useEffect(
    () => writeStorage(RECENT_KEYS.meteorological, JSON.stringify(recentClimate)),
    [recentClimate],
  );

  const update = (change: (state: DomainState) => DomainState) =>
    setStates((all) => ({ ...all, [domain]: change(all[domain]) }));

  return {
    domain,
    setDomain,
    states,
    current: states[domain],
    focusNonce,
    // The changes of the current domain's state.
    onActivate: (id: string) => {
      update((state) => activate(state, id));
      setFocusNonce((nonce) => nonce + 1);
    },
    onToggleSelected: (id: string) => update((state) => toggleSelected(state, id)),
    onAddManySelected: (ids: string[]) => update((state) => addManySelected(state, ids)),
    onClearSelected: () => update(clearSelected),
    onFiltersChange: (filters: StationFilters) => update((state) => ({ ...state, filters })),
    setDetailOpen: (open: boolean) => update((state) => ({ ...state, detailOpen: open })),
    setRetrievalOpen: (open: boolean) => update((state) => setRetrievalOpen(state, open)),
  };
}
