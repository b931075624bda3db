import { describe, expect, it } from 'vitest';
import { FOREIGN_PAGE_LINK, REPEATED_PAGE_LINK, fetchAllFeatures } from './geometPages.ts';
import { answeringFetch, page } from './testFetch.ts';

const BASE = 'https://geo.test/collections';
const first = `${BASE}/c/items?f=json&limit=10000`;
const second = `${BASE}/c/items?f=json&limit=10000&offset=10000`;

describe('GeoMet pages', () => {
  it('follows every "next" link and keeps the features in order', async () => {
    const { fetcher, requested } = answeringFetch({
      [first]: { body: page([{ id: 1 }, { id: 2 }], second) },
      [second]: { body: page([{ id: 3 }]) },
    });
    const features = await fetchAllFeatures(fetcher, BASE, first);
    expect(features).toEqual([{ id: 1 }, { id: 2 }, { id: 3 }]);
    expect(requested).toEqual([first, second]);
  });

  it('follows only an entry whose rel is exactly "next"', async () => {
    const body = { features: [{ id: 1 }], links: [{ rel: 'Next', href: second }, { rel: 'next ', href: second }] };
    const { fetcher, requested } = answeringFetch({ [first]: { body } });
    await expect(fetchAllFeatures(fetcher, BASE, first)).resolves.toHaveLength(1);
    expect(requested).toEqual([first]);
  });

  const failures: [string, Record<string, { status?: number; body: unknown }>, string][] = [
    ['a link back to a page already read', { [first]: { body: page([], second) }, [second]: { body: page([], first) } }, REPEATED_PAGE_LINK],
    ['a link to itself', { [first]: { body: page([], first) } }, REPEATED_PAGE_LINK],
    ['a link to another host', { [first]: { body: page([], 'https://elsewhere.test/collections/c/items') } }, FOREIGN_PAGE_LINK],
    ['a link over plain http', { [first]: { body: page([], 'http://geo.test/collections/c/items') } }, FOREIGN_PAGE_LINK],
    ['a relative link', { [first]: { body: page([], '/collections/c/items?offset=1') } }, FOREIGN_PAGE_LINK],
    ['an error status on a later page', { [first]: { body: page([], second) }, [second]: { status: 503, body: '' } }, 'GeoMet returned 503'],
  ];
  it.each(failures)('fails on %s', async (_name, answers, message) => {
    const { fetcher } = answeringFetch(answers);
    await expect(fetchAllFeatures(fetcher, BASE, first)).rejects.toThrow(message);
  });
});
