import { describe, expect, it } from 'vitest';
import { parseRecentList, withRecent } from './recent.ts';

describe('reading a stored recent list', () => {
  const cases: [string, string | null, string[]][] = [
    ['a missing key is empty', null, []],
    ['texts in their order', '["05BB001","08MF005"]', ['05BB001', '08MF005']],
    ['entries that are not texts are dropped', '[1,"05AA001",null,{"a":1}]', ['05AA001']],
    ['a value that is not an array is empty', '{"0":"05AA001"}', []],
    ['a text is not a list', '"05AA001"', []],
    ['unreadable text is empty', '[05AA001', []],
    ['a longer stored list stays whole', JSON.stringify(['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']],
  ];
  it.each(cases)('%s', (_name, stored, expected) => {
    expect(parseRecentList(stored)).toEqual(expected);
  });
});

describe('activating a station in the recent list', () => {
  it('moves a listed station to the front without repeating it', () => {
    expect(withRecent(['a', 'b', 'c', 'd'], 'c')).toEqual(['c', 'a', 'b', 'd']);
  });

  it('drops the oldest for a ninth distinct station', () => {
    const eight = ['8', '7', '6', '5', '4', '3', '2', '1'];
    expect(withRecent(eight, '9')).toEqual(['9', '8', '7', '6', '5', '4', '3', '2']);
  });

  it('cuts a longer stored list at the next activation', () => {
    const ten = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10'];
    expect(withRecent(ten, '5')).toEqual(['5', '1', '2', '3', '4', '6', '7', '8']);
  });
});
