// The state each domain keeps, and the rules that change it.
import { fragmentStation } from '../lib/address.ts';
import { parseRecentList, withRecent } from '../lib/recent.ts';
import { readStorage, StorageKeys } from '../lib/storage.ts';
import type { Domain, StationFilters } from '../lib/pageTypes.ts';

export interface DomainState {
  filters: StationFilters;
  activeStation: string | null;
  // Station ids in the order of adding.
  retrievalSet: string[];
  recent: string[];
  detailOpen: boolean;
  retrievalOpen: boolean;
  // The open panel shows its whole form even while the set is empty: once the set has held a
  // station or the user asked for it. Until then it keeps to a small card out of the chart's way.
  retrievalExpanded: boolean;
}

export type DomainStates = Record<Domain, DomainState>;

export const DEFAULT_FILTERS: StationFilters = {
  search: '',
  provinces: [],
  activeOnly: true,
  realTimeOnly: false,
};

export const DOMAINS: Domain[] = ['hydrometric', 'meteorological'];

export const RECENT_KEYS: Record<Domain, string> = {
  hydrometric: StorageKeys.recentStations,
  meteorological: StorageKeys.recentClimateStations,
};

export function storedDomain(): Domain {
  return readStorage(StorageKeys.domain) === 'meteorological' ? 'meteorological' : 'hydrometric';
}

// The fragment's station belongs to the domain at start; the other domain starts with none.
export function initialDomainStates(domain: Domain, hash: string, embed: boolean): DomainStates {
  const station = fragmentStation(hash);
  const make = (own: Domain): DomainState => {
    const active = own === domain ? station : null;
    return {
      filters: DEFAULT_FILTERS,
      activeStation: active,
      retrievalSet: [],
      recent: parseRecentList(readStorage(RECENT_KEYS[own])),
      detailOpen: active !== null,
      retrievalOpen: !embed,
      retrievalExpanded: false,
    };
  };
  return { hydrometric: make('hydrometric'), meteorological: make('meteorological') };
}

export function activate(state: DomainState, id: string): DomainState {
  return { ...state, activeStation: id, recent: withRecent(state.recent, id), detailOpen: true };
}

export function toggleSelected(state: DomainState, id: string): DomainState {
  if (state.retrievalSet.includes(id)) {
    return { ...state, retrievalSet: state.retrievalSet.filter((entry) => entry !== id) };
  }
  return { ...state, retrievalSet: [...state.retrievalSet, id], retrievalOpen: true, retrievalExpanded: true };
}

export function addManySelected(state: DomainState, ids: string[]): DomainState {
  if (ids.length === 0) return state;
  const set = [...state.retrievalSet];
  for (const id of ids) if (!set.includes(id)) set.push(id);
  return { ...state, retrievalSet: set, retrievalOpen: true, retrievalExpanded: true };
}

// Opening the panel by hand, or widening its small card, shows the whole panel.
export function setRetrievalOpen(state: DomainState, open: boolean): DomainState {
  return { ...state, retrievalOpen: open, retrievalExpanded: state.retrievalExpanded || open };
}

// The small card stands for the panel while nothing asked for the whole of it.
export const retrievalCompact = (state: DomainState) => state.retrievalSet.length === 0 && !state.retrievalExpanded;

export function clearSelected(state: DomainState): DomainState {
  return { ...state, retrievalSet: [] };
}
