import { describe, expect, it } from 'vitest';
import type { ClimatePoint, HydroPoint } from '../../lib/types.ts';
import {
  annualStatistic,
  climateChartPoints,
  columnPicks,
  gapBreaks,
  hydroChartPoints,
  linePath,
  measurementSymbol,
  staticPath,
  thinToColumns,
  spacedData,
} from './chartPoints.ts';

function hydro(timestamp: string, discharge: number | null, level: number | null = null): HydroPoint {
  return {
    timestamp,
    localTimestamp: null,
    discharge,
    level,
    dischargeSymbol: null,
    levelSymbol: null,
    provisional: false,
    source: 'HYDAT',
  };
}

function climate(localDate: string, meanTemp: number | null): ClimatePoint {
  return { localDate, source: 'ECCC', meanTemp };
}

describe('hydrometric chart times', () => {
  it.each([
    {
      name: 'midnight UTC days become calendar days, sorted',
      points: [hydro('2024-01-02T00:00:00Z', 2), hydro('2024-01-01T00:00:00Z', 1)],
      times: [{ year: 2024, month: 1, day: 1 }, { year: 2024, month: 1, day: 2 }],
      values: [1, 2],
    },
    {
      name: 'one time of day turns every time into seconds',
      points: [hydro('2024-01-01T00:00:00Z', 1), hydro('2024-01-01T06:00:00Z', 2)],
      times: [1704067200, 1704088800],
      values: [1, 2],
    },
    {
      name: 'the first of two points in the same second stays',
      points: [hydro('2024-01-01T06:00:00.200Z', 1), hydro('2024-01-01T06:00:00.900Z', 2)],
      times: [1704088800],
      values: [1],
    },
    {
      name: 'null values and unparsable timestamps are left out',
      points: [hydro('soon', 1), hydro('2024-01-01T00:00:00Z', null), hydro('2024-01-03', 3)],
      times: [{ year: 2024, month: 1, day: 3 }],
      values: [3],
    },
  ])('$name', ({ points, times, values }) => {
    const chart = hydroChartPoints(points, 'discharge');
    expect(chart.map((point) => point.time)).toEqual(times);
    expect(chart.map((point) => point.value)).toEqual(values);
  });
});

describe('daily means as days', () => {
  it.each([
    {
      // Daily means made of real-time data are dated at noon UTC.
      name: 'noon-dated means stay calendar days',
      points: [hydro('2024-01-01T00:00:00Z', 1), hydro('2024-01-02T12:00:00Z', 2)],
      times: [{ year: 2024, month: 1, day: 1 }, { year: 2024, month: 1, day: 2 }],
      values: [1, 2],
    },
    {
      name: 'the first of two means of one date stays',
      points: [hydro('2024-01-02T00:00:00Z', 1), hydro('2024-01-02T12:00:00Z', 2)],
      times: [{ year: 2024, month: 1, day: 2 }],
      values: [1],
    },
  ])('$name', ({ points, times, values }) => {
    const chart = hydroChartPoints(points, 'discharge', { days: true });
    expect(chart.map((point) => point.time)).toEqual(times);
    expect(chart.map((point) => point.value)).toEqual(values);
  });
});

describe('climate chart times', () => {
  it('daily values sit on calendar days, sorted by date text, without repeats', () => {
    const chart = climateChartPoints(
      [climate('2024-03-02', 2), climate('2024-03-01', 1), climate('2024-03-01', 9), climate('bad', 4), climate('2024-03-03', null)],
      'meanTemp',
    );
    expect(chart.map((point) => point.time)).toEqual([
      { year: 2024, month: 3, day: 1 },
      { year: 2024, month: 3, day: 2 },
    ]);
    expect(chart.map((point) => point.value)).toEqual([1, 2]);
  });

  it('hourly values without a zone are local times in seconds', () => {
    const chart = climateChartPoints([climate('2024-03-01T13:00', 1), climate('2024-03-01T14:00', 2)], 'meanTemp');
    expect(chart.map((point) => point.time)).toEqual([
      Date.parse('2024-03-01T13:00') / 1000,
      Date.parse('2024-03-01T14:00') / 1000,
    ]);
  });
});

describe('line paths', () => {
  it.each([
    [[{ x: 1, y: 2 }, { x: 3.456, y: 4 }], 'M 1.00 2.00 L 3.46 4.00'],
    [[{ x: 1, y: 2 }, null, { x: 5, y: NaN }, { x: 6, y: 7 }, { x: 8, y: 9 }], 'M 1.00 2.00 M 6.00 7.00 L 8.00 9.00'],
    [[], ''],
  ])('%j gives %s', (coordinates, path) => {
    expect(linePath(coordinates)).toBe(path);
  });

  it('the static drawing spans 1000 by 280 with an 8 px margin', () => {
    const points = [hydro('2024-01-01T00:00:00Z', 0), hydro('2024-01-02T00:00:00Z', 10), hydro('2024-01-03T00:00:00Z', 5)];
    const drawn = (list: HydroPoint[]) => staticPath(hydroChartPoints(list, 'discharge'));
    expect(drawn(points)).toBe('M 0.00 272.00 L 500.00 8.00 L 1000.00 140.00');
    expect(drawn([hydro('2024-01-01', 3)])).toBe('M 0.00 272.00');
    expect(drawn([hydro('2024-01-01', null)])).toBe('');
  });

  it.each([
    ['three annual values', ['2020-07-01', '2021-07-01', '2022-07-01'], 'M 0.00 272.00 L 0.00 272.00 M 500.00 8.00 L 500.00 8.00 M 1000.00 140.00 L 1000.00 140.00'],
    // One point alone stands in the middle, not at the left edge.
    ['one point', ['2020-07-01'], 'M 500.00 272.00 L 500.00 272.00'],
  ])('markers in the static drawing: %s', (_, dates, expected) => {
    const values = [0, 10, 5];
    const points = hydroChartPoints(dates.map((date, i) => hydro(`${date}T00:00:00Z`, values[i] ?? 0)), 'discharge');
    expect(staticPath(points, true)).toBe(expected);
  });
});

describe('thinning to pixel columns', () => {
  const at = (x: number, y: number) => ({ x, y });
  it.each([
    ['one point a column stays whole', [at(0, 5), at(1, 6), at(2, 7)], [at(0, 5), at(1, 6), at(2, 7)]],
    [
      'a column keeps its first, lowest, highest and last, in order',
      [at(3.0, 5), at(3.2, 9), at(3.4, 1), at(3.6, 4), at(3.8, 6), at(4.1, 2)],
      [at(3.0, 5), at(3.2, 9), at(3.4, 1), at(3.8, 6), at(4.1, 2)],
    ],
    ['a gap stays a gap', [at(0, 1), null, at(0.5, 2)], [at(0, 1), null, at(0.5, 2)]],
  ])('%s', (_, input, expected) => {
    expect(thinToColumns(input)).toEqual(expected);
  });

  it('draws a century of days over 600 columns with at most four points each', () => {
    const days = Array.from({ length: 36_525 }, (_, i) => at((i / 36_525) * 600, Math.sin(i / 50) * 100));
    const kept = thinToColumns(days);
    expect(kept.length).toBeLessThanOrEqual(4 * 600);
    // The extremes of the whole line survive.
    const ys = days.map((point) => point.y);
    const keptYs = kept.map((point) => point!.y);
    expect(Math.min(...keptYs)).toBe(Math.min(...ys));
    expect(Math.max(...keptYs)).toBe(Math.max(...ys));
  });
});

describe('picking by value before placing', () => {
  // Heights fall as values rise; the picks by value are the picks of the placed points.
  const values = [5, 9, 1, 4, 6, 2, 2, 8, 3, 7, 7, 0];
  const xs = [0, 0.2, 0.4, 0.6, 0.8, 1.1, 2, 2.5, 2.6, 3.5, 4, 4.9];
  it.each([
    ['by value', (i: number) => values[i]!],
    ['by height', (i: number) => 280 - 20 * values[i]!],
  ])('%s', (_, level) => {
    const picks = columnPicks(values.length, (i) => Math.floor(xs[i]!), level);
    expect(picks).toEqual([0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11]);
    const placed = thinToColumns(xs.map((x, i) => ({ x, y: 280 - 20 * values[i]! })));
    expect(placed.map((point) => xs.indexOf(point!.x))).toEqual(picks);
  });

  it('places only four points a column of a century', () => {
    let asked = 0;
    const count = 36_525;
    const picks = columnPicks(count, (i) => Math.floor((i / count) * 600), (i) => (asked++, Math.sin(i / 50)));
    expect(picks.length).toBeLessThanOrEqual(4 * 600);
    expect(asked).toBe(count);
    expect(picks).toEqual([...picks].sort((a, b) => a - b));
  });
});

describe('calendar days by arithmetic', () => {
  it('agree with the UTC calendar from 1850 to 2150, leap days and century years included', () => {
    const start = Date.UTC(1850, 0, 1);
    const stamps = Array.from({ length: 3000 }, (_, i) => new Date(start + i * 37 * 86_400_000).toISOString());
    stamps.push('1900-02-28T00:00:00Z', '1900-03-01T00:00:00Z', '2000-02-29T00:00:00Z', '1969-12-31T00:00:00Z');
    stamps.sort();
    const chart = hydroChartPoints(stamps.map((stamp, i) => hydro(stamp, i)), 'discharge', { days: true });
    expect(chart.map((point) => point.time)).toEqual(
      stamps.map((stamp) => {
        const date = new Date(stamp);
        return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
      }),
    );
  });
});

describe('gaps in a series', () => {
  const days = (...dates: string[]) => hydroChartPoints(dates.map((date) => hydro(`${date}T00:00:00Z`, 1)), 'discharge');
  const hours = (...clocks: string[]) =>
    hydroChartPoints(clocks.map((clock) => hydro(`2024-01-01T${clock}:00Z`, 1)), 'discharge');
  it.each([
    ['consecutive days join', days('2024-01-01', '2024-01-02', '2024-01-03'), 'daily', [0, 0, 0]],
    ['one missing day breaks the line', days('2024-01-01', '2024-01-03'), 'daily', [0, 1]],
    ['50 days apart is a break, not a line', days('2024-01-01', '2024-01-02', '2024-02-21'), 'daily', [0, 0, 1]],
    ['months of 28 to 31 days join', days('2024-01-01', '2024-02-01', '2024-03-01', '2024-04-01'), 'monthly', [0, 0, 0, 0]],
    ['a missing month breaks', days('2024-01-01', '2024-03-01'), 'monthly', [0, 1]],
    ['hourly values join; six missing hours break', hours('00:00', '01:00', '02:00', '03:00', '09:00'), 'irregular', [0, 0, 0, 0, 1]],
  ] as const)('%s', (_, points, cadence, expected) => {
    expect([...gapBreaks(points, cadence)]).toEqual(expected);
  });

  it('the static drawing and the chart data leave the gap undrawn', () => {
    const points = days('2024-01-01', '2024-01-02', '2024-02-21');
    const breaks = gapBreaks(points, 'daily');
    expect(staticPath(points, false, breaks)).toBe('M 0.00 272.00 L 19.61 272.00 M 1000.00 272.00');
    // Every missing day has its whitespace entry, so the gap takes its width on the axis.
    const { data, slots } = spacedData(points, breaks, 'daily');
    expect(data.length).toBe(52);
    expect(data.slice(0, 3)).toEqual([
      { time: { year: 2024, month: 1, day: 1 }, value: 1 },
      { time: { year: 2024, month: 1, day: 2 }, value: 1 },
      { time: { year: 2024, month: 1, day: 3 } },
    ]);
    expect(data.at(-2)).toEqual({ time: { year: 2024, month: 2, day: 20 } });
    expect([...slots.slice(0, 3), ...slots.slice(-2)]).toEqual([0, 1, -1, -1, 2]);
  });
});

describe('annual statistic codes', () => {
  it.each([
    ['MAX;B', 'max', 'B'],
    ['MEAN', 'mean', ''],
    ['min', 'min', ''],
    ['E', null, 'E'],
    [null, null, ''],
  ] as const)('%s is %s with symbol %j', (symbol, statistic, measured) => {
    expect(annualStatistic(symbol)).toBe(statistic);
    expect(measurementSymbol(symbol)).toBe(measured);
  });
});
