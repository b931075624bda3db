import { TickMarkType, type UTCTimestamp } from 'lightweight-charts';
import { describe, expect, it } from 'vitest';
import { tickLabel } from './chartOptions.ts';

const DAY = 86_400;
const at = (iso: string) => (Date.parse(iso) / 1000) as UTCTimestamp;

describe('date axis labels', () => {
  it.each([
    // A stray finer mark near the right edge goes unlabelled.
    ['a day mark on a year and a half', at('2020-12-24T00:00:00Z'), TickMarkType.DayOfMonth, 540 * DAY, ''],
    ['a day mark on thirty years', at('1990-12-07T00:00:00Z'), TickMarkType.DayOfMonth, 30 * 365 * DAY, ''],
    ['a month mark on three years', at('2024-08-01T00:00:00Z'), TickMarkType.Month, 3 * 365 * DAY, ''],
    ['a time mark on ten days', at('2024-08-01T18:00:00Z'), TickMarkType.Time, 10 * DAY, ''],
    // The marks the span names keep their labels.
    ['a year mark on thirty years', at('1990-01-01T00:00:00Z'), TickMarkType.Year, 30 * 365 * DAY, '1990'],
    ['a month mark on a year and a half', at('2020-09-01T00:00:00Z'), TickMarkType.Month, 540 * DAY, 'Sep 2020'],
    ['a day mark on a month', at('2020-12-24T00:00:00Z'), TickMarkType.DayOfMonth, 30 * DAY, 'Dec 24'],
    ['a time mark on two days', at('2024-08-01T18:00:00Z'), TickMarkType.Time, 2 * DAY, '18:00'],
    ['any mark with no span known', at('2020-12-24T00:00:00Z'), TickMarkType.DayOfMonth, null, 'Dec 24'],
  ] as const)('%s', (_name, time, type, span, expected) => {
    expect(tickLabel(time, type, span)).toBe(expected);
  });

  it.each([
    // Where two coarser marks lie closer than two labels, a finer mark shows only past the last.
    ['a time mark on two days, 300 px wide', at('2024-08-02T18:00:00Z'), TickMarkType.Time, 2 * DAY, 300, ''],
    ['a time mark on two days, 190 px wide', at('2024-08-02T18:00:00Z'), TickMarkType.Time, 2 * DAY, 190, ''],
    ['a day mark on two months, 250 px wide', at('2024-08-24T00:00:00Z'), TickMarkType.DayOfMonth, 60 * DAY, 250, ''],
    ['a month mark on a year and a half, 200 px', at('2020-12-01T00:00:00Z'), TickMarkType.Month, 540 * DAY, 200, ''],
    // Where they fit between, every mark keeps its label.
    ['a time mark on two days, 900 px wide', at('2024-08-02T18:00:00Z'), TickMarkType.Time, 2 * DAY, 900, '18:00'],
    ['a day mark on two months, 900 px wide', at('2024-08-24T00:00:00Z'), TickMarkType.DayOfMonth, 60 * DAY, 900, 'Aug 24'],
    ['a month mark on a year and a half, 600 px', at('2020-12-01T00:00:00Z'), TickMarkType.Month, 540 * DAY, 600, 'Dec 2020'],
    ['a day mark on two days, 190 px wide', at('2024-08-02T00:00:00Z'), TickMarkType.DayOfMonth, 2 * DAY, 190, 'Aug 2'],
    ['a year mark on a century, 190 px wide', at('1990-01-01T00:00:00Z'), TickMarkType.Year, 100 * 365 * DAY, 190, '1990'],
  ] as const)('%s', (_name, time, type, span, width, expected) => {
    expect(tickLabel(time, type, span, width)).toBe(expected);
  });
});
