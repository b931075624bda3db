// The hydrometric retrieval settings. Until the user sets the dates for the active station, they
// follow its coverage: dates that miss it give way to the default range of the source.
import { useState } from 'react';
import { dateTextFromToday, defaultRangeForSource, rangeOverlapsCoverage } from '../lib/dates.ts';
import type { RetrievalSettings, RetrievalUpdate } from '../lib/pageTypes.ts';
import type { StationCoverage } from '../lib/types.ts';

function initialRetrieval(): RetrievalSettings {
  return {
    startDate: dateTextFromToday(-365),
    endDate: dateTextFromToday(0),
    variables: ['discharge'],
    recordType: 'dailyMeans',
    source: 'auto',
  };
}

const spanOf = (coverage: StationCoverage | undefined) =>
  coverage === undefined ? null : (coverage.discharge ?? coverage.level);

function fittedToCoverage(settings: RetrievalSettings, coverage: StationCoverage | undefined) {
  const span = spanOf(coverage);
  if (span === null) return settings;
  if (rangeOverlapsCoverage(settings.startDate, settings.endDate, span)) return settings;
  return withRange(settings, defaultRangeForSource(span, settings.source));
}

function withRange(settings: RetrievalSettings, range: { startDate: string; endDate: string }) {
  if (range.startDate === settings.startDate && range.endDate === settings.endDate) return settings;
  return { ...settings, ...range };
}

// Where the dates came from: the page's first range, a station's coverage, or the user (for the
// station named).
type Origin = { kind: 'initial' } | { kind: 'fitted'; station: string } | { kind: 'user'; station: string | null };

// The dates for a station whose coverage has just arrived. A range fitted to the last station is
// that station's, not this one's: it gives way to this station's own default range, so a range
// carried over never ends before the new station's record begins or after it ends.
function arrivedFit(settings: RetrievalSettings, coverage: StationCoverage, origin: Origin): RetrievalSettings {
  const span = spanOf(coverage);
  if (span === null) return settings;
  if (origin.kind === 'user' && origin.station === coverage.stationNumber) return settings;
  if (origin.kind === 'fitted' && origin.station !== coverage.stationNumber) {
    return withRange(settings, defaultRangeForSource(span, settings.source));
  }
  return fittedToCoverage(settings, coverage);
}

export function useRetrievalSettings(station: string | null, coverage: StationCoverage | undefined) {
  const [retrieval, setRetrieval] = useState(initialRetrieval);
  const [origin, setOrigin] = useState<Origin>({ kind: 'initial' });

  // The active station's coverage, once it arrives, fits the dates the user did not set for it.
  const [seen, setSeen] = useState({ station, coverage });
  if (seen.station !== station || seen.coverage !== coverage) {
    setSeen({ station, coverage });
    if (coverage !== undefined && coverage.stationNumber === station) {
      const fitted = arrivedFit(retrieval, coverage, origin);
      if (fitted !== retrieval) {
        setRetrieval(fitted);
        setOrigin({ kind: 'fitted', station });
      } else if (origin.kind !== 'user') setOrigin({ kind: 'fitted', station });
    }
  }

  const changeRetrieval = (next: RetrievalSettings | RetrievalUpdate) => {
    // An update keeps the dates and is applied to the settings as they are by then, so that a
    // change made meanwhile (the record type just chosen, say) is never written over.
    if (typeof next === 'function') return setRetrieval(next);
    const datesChanged = next.startDate !== retrieval.startDate || next.endDate !== retrieval.endDate;
    if (datesChanged) setOrigin({ kind: 'user', station });
    const userDates = datesChanged || origin.kind === 'user';
    setRetrieval(userDates ? next : fittedToCoverage(next, coverage));
  };

  return { retrieval, changeRetrieval };
}
