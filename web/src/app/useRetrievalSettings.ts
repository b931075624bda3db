// The hydrometric retrieval settings. Until the user sets the dates for the active station, they
// follow its coverage: dates that miss it give way to the default range of the source.
import { useState } from 'react';
import { dateTextFromToday, defaultRangeForSource, rangeOverlapsCoverage } from '../lib/dates.ts';
import type { RetrievalSettings } from '../lib/pageTypes.ts';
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

function fittedToCoverage(settings: RetrievalSettings, coverage: StationCoverage | undefined) {
  const span = coverage === undefined ? null : (coverage.discharge ?? coverage.level);
  if (span === null) return settings;
  if (rangeOverlapsCoverage(settings.startDate, settings.endDate, span)) return settings;
  const range = defaultRangeForSource(span, settings.source);
  if (range.startDate === settings.startDate && range.endDate === settings.endDate) return settings;
  return { ...settings, ...range };
}

export function useRetrievalSettings(station: string | null, coverage: StationCoverage | undefined) {
  const [retrieval, setRetrieval] = useState(initialRetrieval);
  const [datesSetByUser, setDatesSetByUser] = useState(false);

  // A new station clears the user's dates; a new station or coverage refits them when clear.
  const [seen, setSeen] = useState({ station, coverage });
  if (seen.station !== station || seen.coverage !== coverage) {
    const newStation = seen.station !== station;
    setSeen({ station, coverage });
    if (newStation) setDatesSetByUser(false);
    if (newStation || !datesSetByUser) setRetrieval((settings) => fittedToCoverage(settings, coverage));
  }

  const changeRetrieval = (next: RetrievalSettings) => {
    const datesChanged = next.startDate !== retrieval.startDate || next.endDate !== retrieval.endDate;
    if (datesChanged) setDatesSetByUser(true);
    setRetrieval(datesChanged || datesSetByUser ? next : fittedToCoverage(next, coverage));
  };

  return { retrieval, changeRetrieval };
}
