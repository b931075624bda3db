// Values at the precision the data is published to: discharge to three significant figures
// (never rounding the whole part), levels to the millimetre, climate values to two decimals at
// most. Computed means come back with many more digits than were ever measured.
export type ValueKind = 'discharge' | 'level' | 'climate';

// Made once: a formatter made per call costs far more than the formatting.
const formats = [0, 1, 2, 3].map((digits) => new Intl.NumberFormat(undefined, { maximumFractionDigits: digits }));

export function fractionDigits(value: number, kind: ValueKind): number {
  if (kind === 'level') return 3;
  if (kind === 'climate') return 2;
  const magnitude = Math.abs(value);
  if (magnitude === 0) return 0;
  const wholeDigits = Math.floor(Math.log10(magnitude)) + 1;
  return Math.min(3, Math.max(0, 3 - wholeDigits));
}

export function valueText(value: number | string | null | undefined, kind: ValueKind = 'climate'): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—';
  return formats[fractionDigits(value, kind)]!.format(value);
}
