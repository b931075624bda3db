import { describe, expect, it } from 'vitest';
import { valueText } from './valueText.ts';

const grouped = (text: string) => text.replace(/,/g, new Intl.NumberFormat().format(1000).charAt(1));

describe('values at the data precision', () => {
  it.each([
    [16000, 'discharge', '16,000'],
    [1153.533333, 'discharge', '1,154'],
    [11.53333, 'discharge', '11.5'],
    [0.245678, 'discharge', '0.246'],
    [0.0123, 'discharge', '0.012'],
    [0, 'discharge', '0'],
    [123.45678, 'level', '123.457'],
    [1.2, 'level', '1.2'],
    [-12.3456, 'climate', '-12.35'],
    [null, 'discharge', '—'],
    [Number.NaN, 'level', '—'],
  ] as const)('%s %s reads %s', (value, kind, text) => {
    expect(valueText(value, kind)).toBe(grouped(text));
  });
});
