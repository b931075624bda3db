// A failed series request in plain words; the back end's own text stays available as the detail.
const ANSWERED = 'The data service answered with an error. Try again in a moment.';
const UNREACHABLE = 'The data service could not be reached. Check the connection, then try again.';

// The back end's texts, and those of the page's own web-only requests.
const PLAIN_WORDS: [prefix: string, words: string][] = [
  ['network request failed: HTTP status', ANSWERED],
  ['network request failed', UNREACHABLE],
  ['GeoMet returned', ANSWERED],
  ['Water Office returned', ANSWERED],
  ['Failed to fetch', UNREACHABLE],
  ['data source returned an unexpected response', 'The data service sent an answer that could not be read.'],
  ['database operation failed', 'The local HYDAT database could not be read.'],
  ['HYDAT is not installed', 'HYDAT is not installed. Install it, or choose Auto or GeoMet as the source.'],
];

export function seriesFailureWords(detail: string): string {
  const text = detail.trim();
  for (const [prefix, words] of PLAIN_WORDS) if (text.startsWith(prefix)) return words;
  return 'The series could not be loaded.';
}
