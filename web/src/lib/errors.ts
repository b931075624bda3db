// The text the page shows for a failure: the back end's own words whenever it gave any.
export function commandErrorText(failure: unknown): string | null {
  if (typeof failure === 'string') {
    if (failure.trim() !== '') return failure;
  } else if (failure instanceof Error && failure.message.trim() !== '') {
    return failure.message;
  } else if (typeof failure === 'object' && failure !== null) {
    const record = failure as { message?: unknown; error?: unknown };
    for (const member of [record.message, record.error]) {
      if (typeof member === 'string' && member.trim() !== '') return member;
    }
  }
  try {
    const text = JSON.stringify(failure);
    return text === undefined || text === '{}' || text === 'null' ? null : text;
  } catch {
    return null;
  }
}

// A failed command as the calling views receive it: the message is the text to show.
export class CommandError extends Error {
  readonly failure: unknown;

  constructor(message: string, failure: unknown) {
    super(message);
    this.name = 'CommandError';
    this.failure = failure;
  }
}

// A back-end failure in plain words, with the back end's own text kept as the detail a user can
// open. Texts of no known kind (validation messages already written for people) show as they are.
export interface PlainFailure {
  message: string;
  detail: string | null;
}

export const CANCELLED_TEXT = 'job was cancelled';

// What the failing request was about: the same kind of failure reads differently for a watershed
// boundary file than for the HYDAT archive or an export.
export type FailureContext = 'general' | 'boundary';

const UNREACHABLE = 'The data service could not be reached. Check the connection and try again.';
const ANSWERED = 'The data service answered with an error. Try again in a moment.';

type Words = string | Partial<Record<FailureContext, string>> & { general: string };

// The back end names a failure's kind at the head of its text ("<kind> failed: <library text>").
const PLAIN_KINDS: [prefix: string, words: Words][] = [
  ['network request failed: HTTP status', ANSWERED],
  ['network request failed: ', UNREACHABLE],
  [
    'archive operation failed: ',
    {
      general: 'The file could not be read as a HYDAT archive. Choose the zipped HYDAT SQLite database.',
      boundary: 'The file could not be read as a ZIP archive. Choose a zipped shapefile, a GeoPackage or a GeoJSON file.',
    },
  ],
  ['database operation failed: ', 'The local database could not be read or written.'],
  [
    'file operation failed: ',
    {
      general: 'The file could not be read or written. Check the folder and its permissions.',
      boundary: 'The boundary file could not be read. Check that it exists and can be opened.',
    },
  ],
  ['CSV operation failed: ', 'The CSV file could not be written.'],
  [
    'shapefile operation failed: ',
    { general: 'The shapefile could not be written.', boundary: 'The shapefile could not be read as a watershed boundary.' },
  ],
  [
    'serialization failed: ',
    { general: 'The data could not be encoded.', boundary: 'The file could not be read as a watershed boundary.' },
  ],
  [
    'data source returned an unexpected response: ',
    {
      general: 'The data service answered with something the program cannot read.',
      boundary: 'The file could not be read as a watershed boundary.',
    },
  ],
];

// A kind the page does not know yet ("<kind> operation failed: …") still reads as a failure,
// not as the library's words.
const UNKNOWN_KIND = /^[A-Za-z][\w -]* (operation|request) failed: /;
const UNKNOWN_WORDS: Record<FailureContext, string> = {
  general: 'The operation could not be completed.',
  boundary: 'The watershed boundary could not be loaded.',
};

const wordsFor = (words: Words, context: FailureContext) =>
  typeof words === 'string' ? words : (words[context] ?? words.general);

export function plainFailure(text: string, context: FailureContext = 'general'): PlainFailure {
  if (text === CANCELLED_TEXT) return { message: 'Export cancelled', detail: null };
  for (const [prefix, words] of PLAIN_KINDS) {
    if (text.startsWith(prefix)) return { message: wordsFor(words, context), detail: text };
  }
  const invalid = 'invalid input: ';
  if (text.startsWith(invalid)) return { message: text.slice(invalid.length), detail: null };
  if (UNKNOWN_KIND.test(text)) return { message: UNKNOWN_WORDS[context], detail: text };
  return { message: text, detail: null };
}
