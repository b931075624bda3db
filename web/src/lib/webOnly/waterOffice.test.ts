import { describe, expect, it } from 'vitest';
import { mergeWindows, NON_CSV_ANSWER, parseWaterOfficeCsv, unitValueWindows, waterOfficeUrl } from './waterOffice.ts';

const HEADER = ' ID, Date, Parameter/Paramètre, Value/Valeur, Qualifier/Qualificatif, Symbol/Symbole, Approval/Approbation';

describe('the Water Office answer', () => {
  it('reads unit values through a BOM and CRLF, merging the rows of one instant', () => {
    const body = `\uFEFF${HEADER}\r\n05BB001,2026-12-01T00:00:00-07:00,46,1.234,,B,\r\n\r\n05bb001 ,2026-12-01T00:00:00-07:00,47,12.5,,,\r\n05BB001,2026-11-30T23:55:00-07:00,47,12.4,,E,\r\n`;
    expect(parseWaterOfficeCsv(body, '05BB001', 'unitValues')).toEqual([
      { timestamp: '2026-11-30T23:55:00-07:00', localTimestamp: null, level: null, discharge: 12.4, levelSymbol: null, dischargeSymbol: 'E', provisional: true, source: 'ECCC Water Office provisional unit value' },
      { timestamp: '2026-12-01T00:00:00-07:00', localTimestamp: null, level: 1.234, discharge: 12.5, levelSymbol: 'B', dischargeSymbol: null, provisional: true, source: 'ECCC Water Office provisional unit value' },
    ]);
  });

  it('reads daily means by date and skips rows it cannot use', () => {
    const body = [
      HEADER,
      '05BB001,2026-12-02,6,20.1,,,',
      '05BB001,2026-12-01,3,1.1,,,',
      '05BB001,2026-12-01,3,1.2,,,', // a later row replaces the earlier value
      '08MF005,2026-12-01,6,99,,,', // another station
      '05BB001,12/01/2026,6,5,,,', // not a date
      '05BB001,2026-12-03,6,,,,', // no value
      '05BB001,2026-12-03,6,NaN,,,',
      '05BB001,2026-12-03,46,3,,,', // a unit-value parameter
    ].join('\n');
    const points = parseWaterOfficeCsv(body, '05BB001', 'dailyMeans');
    expect(points.map((p) => [p.timestamp, p.level, p.discharge, p.source])).toEqual([
      ['2026-12-01T00:00:00Z', 1.2, null, 'ECCC Water Office provisional daily mean'],
      ['2026-12-02T00:00:00Z', null, 20.1, 'ECCC Water Office provisional daily mean'],
    ]);
  });

  const bodies: [string, string][] = [
    ['a header only', `${HEADER}\n`],
    ['an empty body', ''],
    ['white space only', ' \n\t'],
  ];
  it.each(bodies)('%s gives no points', (_name, body) => {
    expect(parseWaterOfficeCsv(body, '05BB001', 'unitValues')).toEqual([]);
  });

  it('an HTML page fails with its text', () => {
    expect(() => parseWaterOfficeCsv('\n  <!DOCTYPE html><html></html>', '05BB001', 'dailyMeans')).toThrow(NON_CSV_ANSWER);
  });
});

describe('the Water Office requests', () => {
  it('form-encodes the pairs in order', () => {
    expect(waterOfficeUrl('https://wo.test/csv', '05BB001', 'unitValues', '2026-01-01', '2026-01-31')).toBe(
      'https://wo.test/csv?stations%5B%5D=05BB001&parameters%5B%5D=46&parameters%5B%5D=47&start_date=2026-01-01+00%3A00%3A00&end_date=2026-01-31+23%3A59%3A59',
    );
  });

  const windows: [string, string, [string, string][]][] = [
    ['2026-01-01', '2026-03-06', [['2026-01-01', '2026-01-31'], ['2026-02-01', '2026-03-03'], ['2026-03-04', '2026-03-06']]],
    ['2026-01-01', '2026-01-01', [['2026-01-01', '2026-01-01']]],
    ['2026-01-01', '2026-01-31', [['2026-01-01', '2026-01-31']]],
    ['2026-02-01', '2026-01-01', []],
  ];
  it.each(windows)('cuts %s to %s into windows of at most 31 days', (start, end, expected) => {
    expect(unitValueWindows(start, end)).toEqual(expected);
  });

  it('a later window replaces non-null values only', () => {
    const at = (level: number | null, discharge: number | null) => ({
      timestamp: 't', localTimestamp: null, level, discharge, levelSymbol: null, dischargeSymbol: null, provisional: true, source: 's',
    });
    expect(mergeWindows([[at(1, 2)], [at(null, 3)]])).toEqual([at(1, 3)]);
  });
});
