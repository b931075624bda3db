import { describe, expect, it } from 'vitest';
import { addressWithStation, fragmentStation, isEmbedAddress } from './address.ts';

const at = (pathname: string, search = '', hash = '') => ({ pathname, search, hash });

describe('the fragment station', () => {
  const cases: [string, string | null][] = [
    ['#station=05BB001', '05BB001'],
    ['#view=map&station=12345', '12345'],
    ['#station=', null],
    ['#other=1', null],
    ['', null],
  ];
  it.each(cases)('%j names %j', (hash, expected) => {
    expect(fragmentStation(hash)).toBe(expected);
  });
});

describe('embed mode', () => {
  const cases: [string, ReturnType<typeof at>, boolean][] = [
    ['embed=1', at('/', '?embed=1'), true],
    ['embed=1 among others', at('/', '?x=1&embed=1'), true],
    ['embed=true is not embed', at('/', '?embed=true'), false],
    ['the demo path', at('/site/veltrane/demo/'), true],
    ['a plain address', at('/', '?x=1'), false],
  ];
  it.each(cases)('%s', (_name, address, expected) => {
    expect(isEmbedAddress(address)).toBe(expected);
  });
});

describe('rewriting the fragment', () => {
  it('sets the station and keeps the other parameters', () => {
    expect(addressWithStation(at('/', '?x=1', '#view=map&station=old'), '05BB001')).toBe(
      '#view=map&station=05BB001',
    );
  });

  it('adds the station to an address without a fragment', () => {
    expect(addressWithStation(at('/', '?x=1'), '05BB001')).toBe('#station=05BB001');
  });

  it('removes the station and keeps the other parameters', () => {
    expect(addressWithStation(at('/', '', '#view=map&station=05BB001'), null)).toBe('#view=map');
  });

  it('drops the fragment when nothing remains, keeping the path and query string', () => {
    expect(addressWithStation(at('/', '?x=1', '#station=05BB001'), null)).toBe('/?x=1');
    expect(addressWithStation(at('/veltrane/demo', '?embed=1', '#station=1'), null)).toBe(
      '/veltrane/demo?embed=1',
    );
  });
});
