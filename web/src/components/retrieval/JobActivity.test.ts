import { describe, expect, it } from 'vitest';
import type { ExportResult, HydrometricVariable, JobProgress, SourcePreference } from '../../lib/types.ts';
import { exportHeadline, progressCount } from './JobActivity.tsx';
import { coverageGapNote } from './exportRequests.ts';
import type { ExportKind } from './useExportJob.ts';

function result(overrides: Partial<ExportResult>): ExportResult {
  return {
    path: '/exports/out.csv',
    metadataPath: '/exports/out.csv.metadata.json',
    rowCount: 0,
    sha256: '0'.repeat(64),
    exportedStations: [],
    omittedStations: [],
    warnings: [],
    ...overrides,
  };
}

describe('exportHeadline', () => {
  const cases: [string, ExportKind, Partial<ExportResult>, string][] = [
    ['series of one station', 'series', { rowCount: 1234, exportedStations: ['05BB001'] }, 'Export complete · 1,234 rows · 1 station'],
    ['series with gaps', 'series', { rowCount: 10, omittedStations: ['05BB001'] }, 'Export complete with gaps · 10 rows · 0 stations'],
    // Metadata exports leave their station lists empty: their rows are their stations.
    ['metadata of three stations', 'metadata', { rowCount: 3 }, 'Export complete · 3 rows · 3 stations'],
    ['metadata of one station', 'metadata', { rowCount: 1 }, 'Export complete · 1 row · 1 station'],
    ['metadata of none', 'metadata', { rowCount: 0 }, 'Export complete · 0 rows · 0 stations'],
  ];
  it.each(cases)('%s', (_, kind, overrides, expected) => {
    expect(exportHeadline(result(overrides), kind)).toBe(expected);
  });
});

describe('progressCount', () => {
  const progress = (phase: string, completed: number, total: number | null): JobProgress => ({
    jobId: 'job',
    phase,
    completed,
    total,
    message: '',
  });
  const cases: [string, JobProgress, string | null][] = [
    // The back end reports the stations done before the one it retrieves.
    ['the first station under way', progress('query', 0, 14), '1 of 14'],
    ['the third station under way', progress('query', 2, 14), '3 of 14'],
    ['every station retrieved', progress('query', 14, 14), '14 of 14'],
    ['written stations', progress('write', 5, 14), '5 of 14'],
    ['no total yet', progress('export', 0, null), null],
    ['a total of none', progress('write', 0, 0), null],
  ];
  it.each(cases)('%s', (_, given, expected) => {
    expect(progressCount(given)).toBe(expected);
  });
});

describe('coverageGapNote', () => {
  const coverage = {
    stationNumber: '05HD008',
    discharge: null,
    level: { yearFrom: 1912, yearTo: 1924, recordLength: 13 },
  };
  const cases: [string, HydrometricVariable[], string, string, string | null, SourcePreference?][] = [
    ['discharge the record lacks', ['discharge'], '1913-01-01', '1913-12-31', '05HD008 has no discharge in 1913 in HYDAT: the export would write no rows for it.'],
    // GeoMet may supply what HYDAT lacks: no warning for the sources an export will not use alone.
    ['discharge the record lacks, under Auto', ['discharge'], '1913-01-01', '1913-12-31', null, 'auto'],
    ['discharge the record lacks, from GeoMet', ['discharge'], '1913-01-01', '1913-12-31', null, 'geoMet'],
    ['one of two variables', ['discharge', 'level'], '1913-01-01', '1915-12-31', '05HD008 has no discharge in 1913–1915 in HYDAT.'],
    ['years after the record', ['level'], '1930-01-01', '1931-12-31', '05HD008 has no water level in 1930–1931 in HYDAT: the export would write no rows for it.'],
    ['years the record holds', ['level'], '1924-06-01', '1930-12-31', null],
  ];
  it.each(cases)('%s', (_name, variables, start, end, note, source = 'hydat') => {
    expect(coverageGapNote(coverage, variables, start, end, source)).toBe(note);
  });
});
