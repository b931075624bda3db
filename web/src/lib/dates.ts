// Dates are texts of local calendar dates, "YYYY-MM-DD", compared as strings.
import type { CoverageSpan, DateSpan, SourcePreference } from './types.ts';

export interface DateRange {
  startDate: string;
  endDate: string;
}

function pad(value: number, width: number): string {
  return String(value).padStart(width, '0');
}

export function formatDateText(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`;
}

// The local date of the text, or none unless it reads back unchanged (2024-02-30 does not).
export function parseDateText(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, month - 1, day);
  return formatDateText(date) === text ? date : null;
}

// Calendar arithmetic: an overflowing day rolls over into the next month.
function shiftDays(date: Date, days: number): Date {
  const shifted = new Date(date.getTime());
  shifted.setDate(shifted.getDate() + days);
  return shifted;
}

export function dateTextFromToday(days: number): string {
  return formatDateText(shiftDays(new Date(), days));
}

function yearStart(year: number): string {
  return `${pad(year, 4)}-01-01`;
}

function yearEnd(year: number): string {
  return `${pad(year, 4)}-12-31`;
}

function earlier(a: string, b: string): string {
  return a < b ? a : b;
}

function later(a: string, b: string): string {
  return a > b ? a : b;
}

// The last `days` days of a station's record, ending no later than today.
export function coverageWindow(span: CoverageSpan | null, days = 365): DateRange {
  const today = dateTextFromToday(0);
  if (span === null) return { startDate: dateTextFromToday(-days), endDate: today };
  const endDate = earlier(yearEnd(span.yearTo), today);
  const end = parseDateText(endDate);
  const back = end === null ? endDate : formatDateText(shiftDays(end, -days));
  return { startDate: later(yearStart(span.yearFrom), back), endDate };
}

export function defaultRangeForSource(
  span: CoverageSpan | null,
  source: SourcePreference,
): DateRange {
  const window = coverageWindow(span, 365);
  if (source === 'hydat') return window;
  if (span !== null && span.yearTo >= new Date().getFullYear() - 5) {
    return { startDate: window.startDate, endDate: dateTextFromToday(0) };
  }
  return window;
}

export function rangeOverlapsCoverage(start: string, end: string, span: CoverageSpan): boolean {
  if (parseDateText(start) === null || parseDateText(end) === null) return false;
  return start <= yearEnd(span.yearTo) && end >= yearStart(span.yearFrom);
}

export function formatDateLabel(text: string): string {
  const date = parseDateText(text);
  if (date === null) return 'Pick a date';
  return date.toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' });
}

export function isMidnightUtc(instant: Date): boolean {
  return (
    instant.getUTCHours() === 0 &&
    instant.getUTCMinutes() === 0 &&
    instant.getUTCSeconds() === 0 &&
    instant.getUTCMilliseconds() === 0
  );
}

export function formatTimestampLabel(text: string): string {
  const instant = new Date(text);
  const day = text.slice(0, 10);
  if (Number.isNaN(instant.getTime()) || (isMidnightUtc(instant) && parseDateText(day) !== null)) {
    return formatDateLabel(day);
  }
  return instant.toLocaleString();
}

// The last `days` days of a span of dates, or of today without one.
export function recentWindow(span: DateSpan | null, days: number): DateRange {
  const last = span?.lastDate?.slice(0, 10) ?? null;
  const end = last === null ? null : parseDateText(last);
  if (span === null || !span.firstDate || last === null || end === null) {
    return { startDate: dateTextFromToday(-days), endDate: dateTextFromToday(0) };
  }
  return { startDate: later(formatDateText(shiftDays(end, -days)), span.firstDate.slice(0, 10)), endDate: last };
}
