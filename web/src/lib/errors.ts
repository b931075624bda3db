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

const PLAIN_KINDS: [prefix: string, message: string][] = [
  ['network request failed: ', 'The data service could not be reached. Check the connection and try again.'],
  ['archive operation failed: ', 'The file could not be read as a HYDAT archive. Choose the zipped HYDAT SQLite database.'],
  ['database operation failed: ', 'The local database could not be read or written.'],
  ['file operation failed: ', 'The file could not be read or written. Check the folder and its permissions.'],
  ['CSV operation failed: ', 'The CSV file could not be written.'],
  ['shapefile operation failed: ', 'The shapefile could not be written.'],
  ['serialization failed: ', 'The data could not be encoded.'],
  ['data source returned an unexpected response: ', 'The data service answered with something the program cannot read.'],
];

export function plainFailure(text: string): PlainFailure {
  if (text === CANCELLED_TEXT) return { message: 'Export cancelled', detail: null };
  for (const [prefix, message] of PLAIN_KINDS) {
    if (text.startsWith(prefix)) return { message, detail: text };
  }
  const invalid = 'invalid input: ';
  if (text.startsWith(invalid)) return { message: text.slice(invalid.length), detail: null };
  return { message: text, detail: null };
}
