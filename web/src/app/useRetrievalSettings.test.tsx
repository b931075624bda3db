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

  it("keep a fitted range that also meets the next station's coverage", () => {
    const { result, rerender } = renderSettings();
    rerender({ station: 'A', coverage: old('A') });
    const later = { stationNumber: 'B', discharge: { yearFrom: 1975, yearTo: 2000, recordLength: 26 }, level: null };
    rerender({ station: 'B', coverage: later });
    expect(result.current.retrieval).toMatchObject({ startDate: '1980-01-01', endDate: '1980-12-31' });
  });
});
