import { beforeEach, describe, expect, it } from 'vitest';
import {
  activate,
  addManySelected,
  clearSelected,
  DEFAULT_FILTERS,
  initialDomainStates,
  retrievalCompact,
  setRetrievalOpen,
  storedDomain,
  toggleSelected,
} from './shellState.ts';

beforeEach(() => localStorage.clear());

describe('the state at start', () => {
  it('is hydrometric unless exactly "meteorological" is stored', () => {
    expect(storedDomain()).toBe('hydrometric');
    localStorage.setItem('veltrane-domain', 'Meteorological');
    expect(storedDomain()).toBe('hydrometric');
    localStorage.setItem('veltrane-domain', 'meteorological');
    expect(storedDomain()).toBe('meteorological');
  });

  it('gives the fragment station to the domain at start only, with its detail panel open', () => {
    localStorage.setItem('veltrane-recent-climate-stations', '["51442"]');
    const states = initialDomainStates('meteorological', '#station=51442', false);
    expect(states.meteorological).toEqual({
      filters: DEFAULT_FILTERS,
      activeStation: '51442',
      retrievalSet: [],
      recent: ['51442'],
      detailOpen: true,
      retrievalOpen: true,
      retrievalExpanded: false,
    });
    expect(states.hydrometric.activeStation).toBeNull();
    expect(states.hydrometric.detailOpen).toBe(false);
  });

  it('starts the retrieval panels closed in embed mode', () => {
    const states = initialDomainStates('hydrometric', '', true);
    expect(states.hydrometric.retrievalOpen).toBe(false);
    expect(states.meteorological.retrievalOpen).toBe(false);
  });
});

describe('changes', () => {
  const start = initialDomainStates('hydrometric', '', false).hydrometric;

  it('activating makes the station active, first in the recent list, with its panel open', () => {
    const next = activate({ ...start, recent: ['a', 'b', 'c'] }, 'c');
    expect(next).toMatchObject({ activeStation: 'c', recent: ['c', 'a', 'b'], detailOpen: true });
  });

  it('toggling adds at the end and opens the panel, and removes without touching it', () => {
    const closed = { ...start, retrievalOpen: false };
    const added = toggleSelected(closed, 'x');
    expect(added).toMatchObject({ retrievalSet: ['x'], retrievalOpen: true });
    const removed = toggleSelected({ ...added, retrievalOpen: false }, 'x');
    expect(removed).toMatchObject({ retrievalSet: [], retrievalOpen: false });
  });

  it('keeps the empty set to a small card until it holds a station or the user opens it', () => {
    expect(retrievalCompact(start)).toBe(true);
    // Once a station has been in the set, the whole panel stays, emptied or not.
    const added = toggleSelected(start, 'x');
    expect(retrievalCompact(added)).toBe(false);
    expect(retrievalCompact(toggleSelected(added, 'x'))).toBe(false);
    expect(retrievalCompact(addManySelected(start, ['a']))).toBe(false);
    // Opening it by hand (the launcher, or the card's Show) shows the whole of it.
    expect(retrievalCompact(setRetrievalOpen(start, true))).toBe(false);
    const closed = setRetrievalOpen(start, false);
    expect(closed.retrievalOpen).toBe(false);
    expect(retrievalCompact(closed)).toBe(true);
  });

  it('adding many keeps the order, skips members, and ignores an empty list', () => {
    const some = { ...start, retrievalSet: ['b'], retrievalOpen: false };
    expect(addManySelected(some, [])).toBe(some);
    expect(addManySelected(some, ['a', 'b', 'c'])).toMatchObject({
      retrievalSet: ['b', 'a', 'c'],
      retrievalOpen: true,
    });
    expect(clearSelected(some).retrievalSet).toEqual([]);
  });
});
