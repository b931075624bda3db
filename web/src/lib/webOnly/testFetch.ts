// A fetch stand-in for tests: each address answers with its fixed body and status.
import type { Fetcher } from './geometPages.ts';

export interface Answer {
  status?: number;
  body: unknown;
}

export function answeringFetch(answers: Record<string, Answer | Error>) {
  const requested: string[] = [];
  const fetcher: Fetcher = async (url) => {
    requested.push(url);
    const answer = answers[url];
    if (answer === undefined) throw new TypeError(`no answer for ${url}`);
    if (answer instanceof Error) throw answer;
    const text = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
    return new Response(text, { status: answer.status ?? 200 });
  };
  return { fetcher, requested };
}

export const page = (features: unknown[], next?: string) => ({
  type: 'FeatureCollection',
  features,
  links: next ? [{ rel: 'self', href: 'x' }, { rel: 'next', href: next }] : [],
});
