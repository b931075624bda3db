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
