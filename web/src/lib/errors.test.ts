import { describe, expect, it } from 'vitest';
import { commandErrorText, plainFailure } from './errors.ts';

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


describe('plainFailure', () => {
  it.each([
    [
      'archive operation failed: Unrecognized archive format',
      'The file could not be read as a HYDAT archive. Choose the zipped HYDAT SQLite database.',
      'archive operation failed: Unrecognized archive format',
    ],
    [
      'network request failed: error sending request for url (http://x/items?f=json)',
      'The data service could not be reached. Check the connection and try again.',
      'network request failed: error sending request for url (http://x/items?f=json)',
    ],
    ['job was cancelled', 'Export cancelled', null],
    ['invalid input: select at least one station', 'select at least one station', null],
    ['Unit values come from Water Office, not the HYDAT archive.', 'Unit values come from Water Office, not the HYDAT archive.', null],
  ])('%s', (text, message, detail) => {
    expect(plainFailure(text)).toEqual({ message, detail });
  });
});

describe('plainFailure never shows a library text as the message', () => {
  it.each([
    ['a HYDAT archive', 'archive operation failed: Unrecognized archive format', 'general', /HYDAT archive/],
    ['a boundary archive', 'archive operation failed: Unrecognized archive format', 'boundary', /^The file could not be read as a ZIP archive/],
    ['a boundary shapefile', 'shapefile operation failed: bad header', 'boundary', /^The shapefile could not be read/],
    ['an unreadable boundary', 'file operation failed: No such file or directory', 'boundary', /^The boundary file could not be read/],
    ['a service that answered 503', 'network request failed: HTTP status server error (503 Service Unavailable) for url (http://x/)', 'general', /^The data service answered with an error/],
    ['a kind the page does not know', 'proj operation failed: no such datum', 'general', /^The operation could not be completed\.$/],
    ['a request of a kind the page does not know', 'tile request failed: timed out', 'general', /^The operation could not be completed\.$/],
    ['a kind the page does not know, for a boundary', 'geometry operation failed: ring not closed', 'boundary', /^The watershed boundary could not be loaded\.$/],
  ] as const)('%s', (_name, text, context, message) => {
    const plain = plainFailure(text, context);
    expect(plain.message).toMatch(message);
    expect(plain.message).not.toContain(text.slice(text.indexOf(': ') + 2));
    expect(plain.detail).toBe(text);
  });
});
