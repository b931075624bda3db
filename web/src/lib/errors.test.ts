import { describe, expect, it } from 'vitest';
import { commandErrorText } from './errors.ts';

describe('commandErrorText', () => {
  const cases: [string, unknown, string | null][] = [
    ['a back-end text, unchanged', 'HYDAT is not installed', 'HYDAT is not installed'],
    ['an error object by its message', new Error('network request failed: refused'), 'network request failed: refused'],
    ['an object by its message', { message: 'from message', error: 'from error' }, 'from message'],
    ['an object by its error when the message is blank', { message: '  ', error: 'denied' }, 'denied'],
    ['any other value by its JSON text', { code: 7 }, '{"code":7}'],
    ['a number by its JSON text', 42, '42'],
    ['an error with a blank message falls through to nothing', new Error(' '), null],
    ['an empty object gives nothing', {}, null],
    ['null gives nothing', null, null],
    ['undefined gives nothing', undefined, null],
  ];
  it.each(cases)('%s', (_name, failure, expected) => {
    expect(commandErrorText(failure)).toBe(expected);
  });

  it('gives nothing for a value without a JSON text', () => {
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    expect(commandErrorText(circular)).toBeNull();
  });
});
