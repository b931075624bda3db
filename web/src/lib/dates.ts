// Dates are texts of local calendar dates, "YYYY-MM-DD", compared as strings.
import { countText } from './counts.ts';
import type { CoverageSpan, DateSpan, RecordType, SourcePreference } from './types.ts';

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

// Keeps the day number, so 31 March less one month rolls over to early March.
export function dateTextMonthsAgo(months: number): string {
  const today = new Date();
  const moved = new Date(2000, 0, 1);
  moved.setFullYear(today.getFullYear(), today.getMonth() - months, today.getDate());
  return formatDateText(moved);
}

// What a user may type: the normal form, or "2024/3/5" and the like with one- or two-digit parts.
export function normalizeDateText(text: string): string | null {
  const trimmed = text.trim();
  if (parseDateText(trimmed) !== null) return trimmed;
  const match = /^(\d{4})[/-](\d{1,2})[/-](\d{1,2})$/.exec(trimmed);
  if (!match) return null;
  const [, year = '', month = '', day = ''] = match;
  const candidate = `${year}-${month.padStart(2, '0')}-${day.padStart(2, '0')}`;
  return parseDateText(candidate) === null ? null : candidate;
}

// Made once: a formatter made per call costs about a hundred times the formatting.
const dateLabelFormat = new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'short', day: 'numeric' });

export function formatDateLabel(text: string): string {
  const date = parseDateText(text);
  return date === null ? 'Pick a date' : dateLabelFormat.format(date);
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

// The last `days` days of a span, or of today when the span says nothing usable.
export function recentWindow(span: DateSpan | null | undefined, days: number): DateRange {
  const last = span?.lastDate?.slice(0, 10) ?? null;
  const end = last === null ? null : parseDateText(last);
  if (span?.firstDate == null || last === null || end === null) {
    return { startDate: dateTextFromToday(-days), endDate: dateTextFromToday(0) };
  }
  return { startDate: later(span.firstDate.slice(0, 10), formatDateText(shiftDays(end, -days))), endDate: last };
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

export interface FirstLastDates {
  firstDate: string | null | undefined;
  lastDate: string | null | undefined;
}

// From the earliest first date to the latest last date of several records, ending by today.
export function fullRecordRange(spans: FirstLastDates[]): DateRange | null {
  const firsts = spans.flatMap((span) => (span.firstDate ? [span.firstDate.slice(0, 10)] : []));
  const lasts = spans.flatMap((span) => (span.lastDate ? [span.lastDate.slice(0, 10)] : []));
  if (firsts.length === 0 || lasts.length === 0) return null;
  const startDate = firsts.reduce(earlier);
  const endDate = earlier(lasts.reduce(later), dateTextFromToday(0));
  return { startDate, endDate };
}

export function coverageYearsRange(yearFrom: number, yearTo: number): DateRange {
  return { startDate: yearStart(yearFrom), endDate: earlier(yearEnd(yearTo), dateTextFromToday(0)) };
}

export function retrievalSummary(
  count: number,
  recordLabel: string,
  variableLabels: string[],
  start: string,
  end: string,
): string {
  return [
    countText(count, 'station'),
    recordLabel,
    variableLabels.length === 0 ? 'No variables' : variableLabels.join(', '),
    // The dates in the form of the date fields beside the summary.
    `${start} to ${end}`,
  ].join(' · ');
}

export function unitValueRetentionNote(start: string): string | null {
  if (!(start < dateTextMonthsAgo(18))) return null;
  return 'Water Office keeps about 18 months of unit values. Earlier dates in this range come back empty.';
}

// Why an export cannot run in this page, or none.
export function exportUnavailableReason(
  desktop: boolean,
  source: SourcePreference,
  recordType: RecordType,
): string | null {
  if (desktop) return null;
  if (source === 'hydat') return 'Local HYDAT export requires the desktop app.';
  if (recordType === 'annualPeaks' || recordType === 'annualStatistics') {
    return 'Annual peaks and statistics export in the desktop app.';
  }
  return null;
}
