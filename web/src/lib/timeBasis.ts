// The one time basis a series is shown in, and its clock texts. A chart, its tooltip, its
// crosshair label and the table all read a point's time from here, so one point reads the same
// everywhere. Times are carried as "clock seconds": the clock reading in the basis, counted as
// if it were UTC, which is what the chart library draws.
import type { HydroPoint } from './types.ts';

export interface TimeBasis {
  // Minutes east of UTC of the clock the times are read on.
  offsetMinutes: number;
  // The basis as written beside the times: "PST, UTC−8", "UTC".
  name: string;
  // As written after one time, where room is short (a crosshair label): "PST", "UTC".
  short: string;
}

export const UTC_BASIS: TimeBasis = { offsetMinutes: 0, name: 'UTC', short: 'UTC' };

// The standard (never daylight) zones of Canadian stations, as the Water Office names them.
const STANDARD_ZONES = new Map<number, string>([
  [-210, 'NST'],
  [-240, 'AST'],
  [-300, 'EST'],
  [-360, 'CST'],
  [-420, 'MST'],
  [-480, 'PST'],
]);

const MINUS = '\u2212';

function pad2(value: number): string {
  return String(value).padStart(2, '0');
}

export function offsetName(minutesEast: number): string {
  if (minutesEast === 0) return 'UTC';
  const magnitude = Math.abs(minutesEast);
  const minutes = magnitude % 60;
  return `UTC${minutesEast < 0 ? MINUS : '+'}${Math.floor(magnitude / 60)}${minutes === 0 ? '' : `:${pad2(minutes)}`}`;
}

export function basisOfOffset(minutesEast: number): TimeBasis {
  if (minutesEast === 0) return UTC_BASIS;
  const zone = STANDARD_ZONES.get(minutesEast);
  const offset = offsetName(minutesEast);
  return { offsetMinutes: minutesEast, name: zone === undefined ? offset : `${zone}, ${offset}`, short: zone ?? offset };
}

// A zone name as the station records carry it ("PST", "EST"), when it is a standard zone.
export function basisOfZoneName(zone: string | null | undefined): TimeBasis | null {
  const name = zone?.trim().toUpperCase() ?? '';
  if (name === 'UTC' || name === 'GMT') return UTC_BASIS;
  for (const [minutes, known] of STANDARD_ZONES) if (known === name) return basisOfOffset(minutes);
  return null;
}

// The zone designator at the end of an RFC 3339 time: "Z" is 0, "-08:00" is -480; none without one.
export function zoneOffsetMinutes(text: string): number | null {
  if (/\d[Zz]$/.test(text)) return 0;
  const match = /T\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?([+-])(\d{2}):?(\d{2})$/.exec(text);
  if (match === null) return null;
  const minutes = Number(match[2]) * 60 + Number(match[3]);
  return match[1] === '-' ? -minutes : minutes;
}

// The station's local standard time when every point carries its local time at one offset, as
// real-time observations and dated peaks do; UTC otherwise. Daily records carry no local time,
// so a century of them is decided at its first point.
export function hydroTimeBasis(points: readonly HydroPoint[]): TimeBasis {
  let offset: number | null = null;
  for (const point of points) {
    const local = point.localTimestamp === null ? null : zoneOffsetMinutes(point.localTimestamp);
    if (local === null || (offset !== null && local !== offset)) return UTC_BASIS;
    offset = local;
  }
  return offset === null ? UTC_BASIS : basisOfOffset(offset);
}

// Climate times: one with a zone is an instant, shown in UTC; a clock reading without one is the
// station's local standard time, named by its zone when the station record gives one.
export const LOCAL_STANDARD_BASIS: TimeBasis = { offsetMinutes: 0, name: 'local standard time', short: 'LST' };

export function climateTimeBasis(localDates: readonly string[], stationZone: string | null | undefined): TimeBasis {
  const timed = localDates.find((text) => text.length > 10);
  if (timed === undefined || zoneOffsetMinutes(timed) !== null) return UTC_BASIS;
  return basisOfZoneName(stationZone) ?? LOCAL_STANDARD_BASIS;
}

// The clock seconds of a UTC instant in the basis.
export function clockSeconds(utcSeconds: number, basis: TimeBasis): number {
  return utcSeconds + basis.offsetMinutes * 60;
}

const DAY_SECONDS = 86_400;

// The calendar date of clock seconds by civil-calendar arithmetic: a century of days makes no Date.
export function civilDate(seconds: number): { year: number; month: number; day: number } {
  const shifted = Math.floor(seconds / DAY_SECONDS) + 719_468;
  const era = Math.floor(shifted / 146_097);
  const dayOfEra = shifted - era * 146_097;
  const yearOfEra = Math.floor(
    (dayOfEra - Math.floor(dayOfEra / 1460) + Math.floor(dayOfEra / 36_524) - Math.floor(dayOfEra / 146_096)) / 365,
  );
  const dayOfYear = dayOfEra - (365 * yearOfEra + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100));
  const shiftedMonth = Math.floor((5 * dayOfYear + 2) / 153);
  const month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {
    year: yearOfEra + era * 400 + (month <= 2 ? 1 : 0),
    month,
    day: dayOfYear - Math.floor((153 * shiftedMonth + 2) / 5) + 1,
  };
}

// "1924-03-06": dates read the same in the charts, their tooltips and the tables.
export function clockDateText(seconds: number): string {
  const { year, month, day } = civilDate(seconds);
  return `${String(year).padStart(4, '0')}-${pad2(month)}-${pad2(day)}`;
}

// "2026-12-16 09:00", the clock alone: a table's header names the basis once.
export function clockText(seconds: number): string {
  const minuteOfDay = Math.floor((((seconds % DAY_SECONDS) + DAY_SECONDS) % DAY_SECONDS) / 60);
  return `${clockDateText(seconds)} ${pad2(Math.floor(minuteOfDay / 60))}:${pad2(minuteOfDay % 60)}`;
}

// "2026-12-16 09:00 PST": a time standing alone names its basis; the caption beside the view
// gives the offset.
export function timeWithBasis(seconds: number, basis: TimeBasis): string {
  return `${clockText(seconds)} ${basis.short}`;
}

// The caption beside a view of times.
export function basisCaption(basis: TimeBasis): string {
  return `Times in ${basis.name}`;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export function monthName(month: number): string {
  return MONTHS[month - 1] ?? String(month);
}
