import { describe, expect, it } from 'vitest';
import { countText, withPlurals } from './counts.ts';

describe('counts as a person writes them', () => {
  it.each([
    [0, 'gauge', undefined, '0 gauges'],
    [1, 'gauge', undefined, '1 gauge'],
    [1234, 'station', undefined, '1,234 stations'],
    [1, 'active filter', undefined, '1 active filter'],
    [2, 'entry', 'entries', '2 entries'],
  ])('%i %s', (count, singular, plural, expected) => {
    expect(countText(count, singular, plural)).toBe(expected);
  });

  it.each([
    ['11 station(s) returned no rows for the selected variables and date range: 01AA001', '11 stations returned no rows for the selected variables and date range: 01AA001'],
    ['1 station(s) returned no rows for the selected variables and date range: 01AA001', '1 station returned no rows for the selected variables and date range: 01AA001'],
    ['Climate records retrieved (skipped 1 station(s) without hourly POR)', 'Climate records retrieved (skipped 1 station without hourly POR)'],
    ['Climate records retrieved (skipped 21 station(s) without hourly POR)', 'Climate records retrieved (skipped 21 stations without hourly POR)'],
    ['Retrieving 05BB001', 'Retrieving 05BB001'],
  ])('%s', (text, expected) => {
    expect(withPlurals(text)).toBe(expected);
  });
});
