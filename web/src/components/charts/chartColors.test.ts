import { describe, expect, it } from 'vitest';
import { colorWithAlpha, normalizeCssColor } from './chartColors.ts';

describe('normalizeCssColor', () => {
  it.each([
    ['oklch(62.31% .188 259.815)', '#3b82f6'],
    ['oklch(71.37% .1434 254.624)', '#60a5fa'],
    ['oklch(0.6231 0.188 259.815deg / 50%)', '#3b82f6'],
    ['oklch(100% 0 0)', '#ffffff'],
    ['#abc', '#aabbcc'],
    ['  #A1B2C3 ', '#a1b2c3'],
    ['rgb(12, 300, -4)', '#0cff00'],
    ['rgba(10.4, 20.6, 30, 0.5)', '#0a151e'],
    ['hsl(10 20% 30%)', '#fallbk'],
    ['#abcd', '#fallbk'],
    ['', '#fallbk'],
    ['oklch(bad)', '#fallbk'],
  ])('%s gives %s', (text, expected) => {
    expect(normalizeCssColor(text, '#fallbk')).toBe(expected);
  });
});

describe('colorWithAlpha', () => {
  it.each([
    ['#3b82f6', 0.68, 'rgba(59, 130, 246, 0.68)'],
    ['#46566e', 0.16, 'rgba(70, 86, 110, 0.16)'],
    ['#abc', 0.5, '#abc'],
    ['red', 0.5, 'red'],
  ])('%s with %s gives %s', (colour, alpha, expected) => {
    expect(colorWithAlpha(colour, alpha)).toBe(expected);
  });
});
