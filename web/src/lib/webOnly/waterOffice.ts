// The Water Office real-time CSV service: its addresses, its windows and its answers.
import type { HydroPoint } from '../types.ts';
import { compareText, DAY_MS } from './time.ts';

export type WaterOfficeForm = 'unitValues' | 'dailyMeans';

export const UNIT_VALUE_SOURCE = 'ECCC Water Office provisional unit value';
export const WATER_OFFICE_DAILY_SOURCE = 'ECCC Water Office provisional daily mean';
export const NON_CSV_ANSWER = 'Water Office returned a non-CSV response';

const FORMS = {
  unitValues: { parameters: ['46', '47'], level: '46', discharge: '47', source: UNIT_VALUE_SOURCE },
  dailyMeans: { parameters: ['3', '6'], level: '3', discharge: '6', source: WATER_OFFICE_DAILY_SOURCE },
} as const;

const DATE = /^\d{4}-\d{2}-\d{2}$/;

export function waterOfficeUrl(
  endpoint: string,
  stationNumber: string,
  form: WaterOfficeForm,
  startDate: string,
  endDate: string,
): string {
  const query = new URLSearchParams([['stations[]', stationNumber]]);
  for (const parameter of FORMS[form].parameters) query.append('parameters[]', parameter);
  query.append('start_date', `${startDate} 00:00:00`);
  query.append('end_date', `${endDate} 23:59:59`);
  return `${endpoint}?${query.toString()}`;
}

const addDays = (date: string, days: number) =>
  new Date(Date.parse(`${date}T00:00:00Z`) + days * DAY_MS).toISOString().slice(0, 10);

// Windows of at most 31 days; the service answers no more at once.
export function unitValueWindows(startDate: string, endDate: string): [string, string][] {
  const windows: [string, string][] = [];
  for (let day = startDate; day <= endDate; ) {
    const plus30 = addDays(day, 30);
    const last = plus30 < endDate ? plus30 : endDate;
    windows.push([day, last]);
    day = addDays(last, 1);
  }
  return windows;
}

function pointAt(timestamp: string, source: string): HydroPoint {
  return {
    timestamp,
    localTimestamp: null,
    level: null,
    discharge: null,
    levelSymbol: null,
    dischargeSymbol: null,
    provisional: true,
    source,
  };
}

function rowKey(field: string, form: WaterOfficeForm): string | null {
  const text = field.trim();
  if (form === 'unitValues') return text.includes('T') ? text : null;
  const date = text.slice(0, 10);
  return DATE.test(date) ? `${date}T00:00:00Z` : null;
}

export function parseWaterOfficeCsv(
  body: string,
  stationNumber: string,
  form: WaterOfficeForm,
): HydroPoint[] {
  const text = body.replace(/^[\s\uFEFF]+/, '');
  if (text === '') return [];
  if (text.startsWith('<')) throw new Error(NON_CSV_ANSWER);
  const { level, discharge, source } = FORMS[form];
  const wanted = stationNumber.toUpperCase();
  const points = new Map<string, HydroPoint>();
  for (const line of text.split(/\r?\n/).slice(1)) {
    if (line.trim() === '') continue;
    const fields = line.split(',');
    if ((fields[0] ?? '').trim().toUpperCase() !== wanted) continue;
    const key = rowKey(fields[1] ?? '', form);
    const value = Number((fields[3] ?? '').trim());
    const parameter = (fields[2] ?? '').trim();
    if (key === null || (fields[3] ?? '').trim() === '' || !Number.isFinite(value)) continue;
    if (parameter !== level && parameter !== discharge) continue;
    const symbol = (fields[5] ?? '').trim() || null;
    const point = points.get(key) ?? pointAt(key, source);
    if (parameter === level) Object.assign(point, { level: value, levelSymbol: symbol });
    else Object.assign(point, { discharge: value, dischargeSymbol: symbol });
    points.set(key, point);
  }
  return [...points.values()].sort((a, b) => compareText(a.timestamp, b.timestamp));
}

// A later window's values replace an earlier one's at the same timestamp.
export function mergeWindows(windows: HydroPoint[][]): HydroPoint[] {
  const merged = new Map<string, HydroPoint>();
  for (const point of windows.flat()) {
    const earlier = merged.get(point.timestamp);
    if (earlier === undefined) {
      merged.set(point.timestamp, { ...point });
      continue;
    }
    if (point.level !== null) Object.assign(earlier, { level: point.level, levelSymbol: point.levelSymbol });
    if (point.discharge !== null) {
      Object.assign(earlier, { discharge: point.discharge, dischargeSymbol: point.dischargeSymbol });
    }
  }
  return [...merged.values()].sort((a, b) => compareText(a.timestamp, b.timestamp));
}
