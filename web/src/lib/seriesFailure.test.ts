import { describe, expect, it } from 'vitest';
import { seriesFailureWords } from './seriesFailure.ts';

describe('a failed series request in plain words', () => {
  it.each([
    [
      'network request failed: error sending request for url (http://127.0.0.1:9/collections/hydrometric-daily-mean/items?f=json&limit=10000)',
      'The data service could not be reached. Check the connection, then try again.',
    ],
    [
      'network request failed: HTTP status server error (503 Service Unavailable) for url (http://x/)',
      'The data service answered with an error. Try again in a moment.',
    ],
    ['data source returned an unexpected response: missing features', 'The data service sent an answer that could not be read.'],
    ['database operation failed: disk I/O error', 'The local HYDAT database could not be read.'],
    ['GeoMet returned 500', 'The data service answered with an error. Try again in a moment.'],
    ['Failed to fetch', 'The data service could not be reached. Check the connection, then try again.'],
    ['something else', 'The series could not be loaded.'],
  ])('%s', (detail, words) => {
    expect(seriesFailureWords(detail)).toBe(words);
  });
});
