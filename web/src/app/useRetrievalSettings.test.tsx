import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { dateTextFromToday } from '../lib/dates.ts';
import type { StationCoverage } from '../lib/types.ts';
import { useRetrievalSettings } from './useRetrievalSettings.ts';

const old = (stationNumber: string): StationCoverage => ({
  stationNumber,
  discharge: { yearFrom: 1950, yearTo: 1980, recordLength: 31 },
  level: null,
});

function renderSettings() {
  return renderHook(
    ({ station, coverage }: { station: string | null; coverage: StationCoverage | undefined }) =>
      useRetrievalSettings(station, coverage),
    { initialProps: { station: null as string | null, coverage: undefined as StationCoverage | undefined } },
  );
}

describe('the retrieval dates', () => {
  it('start at the last year and move into the coverage of the active station when it arrives', () => {
    const { result, rerender } = renderSettings();
    expect(result.current.retrieval).toMatchObject({
      startDate: dateTextFromToday(-365),
      endDate: dateTextFromToday(0),
    });
    rerender({ station: 'A', coverage: undefined });
    expect(result.current.retrieval.endDate).toBe(dateTextFromToday(0));
    rerender({ station: 'A', coverage: old('A') });
    expect(result.current.retrieval).toMatchObject({ startDate: '1980-01-01', endDate: '1980-12-31' });
  });

  it('stay as the user set them until another station becomes active', () => {
    const { result, rerender } = renderSettings();
    rerender({ station: 'A', coverage: undefined });
    const mine = { ...result.current.retrieval, startDate: '2020-01-01', endDate: '2020-02-01' };
    act(() => result.current.changeRetrieval(mine));
    rerender({ station: 'A', coverage: old('A') });
    expect(result.current.retrieval).toEqual(mine);

    rerender({ station: 'B', coverage: undefined });
    expect(result.current.retrieval).toEqual(mine);
    rerender({ station: 'B', coverage: old('B') });
    expect(result.current.retrieval).toMatchObject({ startDate: '1980-01-01', endDate: '1980-12-31' });
  });

  it("fit a range fitted to one station to the next station's own coverage, even where the two meet", () => {
    const { result, rerender } = renderSettings();
    const ended = { stationNumber: 'A', discharge: null, level: { yearFrom: 1912, yearTo: 1924, recordLength: 13 } };
    rerender({ station: 'A', coverage: ended });
    expect(result.current.retrieval).toMatchObject({ startDate: '1924-01-01', endDate: '1924-12-31' });
    // B's record holds 1924 too, but the range was A's: B opens on its own last year, so a later
    // start typed for B still comes before the end.
    const longer = { stationNumber: 'B', discharge: { yearFrom: 1912, yearTo: 2000, recordLength: 89 }, level: null };
    rerender({ station: 'B', coverage: undefined });
    rerender({ station: 'B', coverage: longer });
    expect(result.current.retrieval).toMatchObject({ startDate: '2000-01-01', endDate: '2000-12-31' });
    act(() => result.current.changeRetrieval({ ...result.current.retrieval, startDate: '1950-01-01' }));
    expect(result.current.retrieval.startDate <= result.current.retrieval.endDate).toBe(true);
  });

  it("keep the user's dates for the next station when they meet its coverage", () => {
    const { result, rerender } = renderSettings();
    rerender({ station: 'A', coverage: old('A') });
    const mine = { ...result.current.retrieval, startDate: '1976-01-01', endDate: '1978-12-31' };
    act(() => result.current.changeRetrieval(mine));
    const later = { stationNumber: 'B', discharge: { yearFrom: 1975, yearTo: 2000, recordLength: 26 }, level: null };
    rerender({ station: 'B', coverage: later });
    expect(result.current.retrieval).toEqual(mine);
  });

  it('apply an update to the settings as they are by then, so a change made meanwhile stands', () => {
    const { result } = renderSettings();
    const before = result.current.retrieval;
    const changeBefore = result.current.changeRetrieval;
    act(() => {
      // The record type is chosen, then an update sent from the earlier settings lands.
      result.current.changeRetrieval({ ...before, recordType: 'annualStatistics' });
      changeBefore((current) => ({ ...current, variables: ['level'] }));
    });
    expect(result.current.retrieval).toMatchObject({ recordType: 'annualStatistics', variables: ['level'] });
    expect(result.current.retrieval.startDate).toBe(before.startDate);
  });
});
