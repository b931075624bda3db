// GeoMet items, read page by page through their "next" links, so a collection longer than one
// page is never cut short without a word.
export type Fetcher = (url: string) => Promise<Response>;

export const REPEATED_PAGE_LINK = 'GeoMet repeated a pagination link';
export const FOREIGN_PAGE_LINK = 'GeoMet pagination returned a next link outside the GeoMet service';

export interface GeometFeature {
  geometry?: { coordinates?: unknown } | null;
  properties?: Record<string, unknown> | null;
}

interface GeometPage {
  features?: GeometFeature[];
  links?: { rel?: unknown; href?: unknown }[];
}

// An answer outside 2xx, told apart from a request that got no answer at all.
export class GeometStatusError extends Error {
  constructor(status: number) {
    super(`GeoMet returned ${status}`);
  }
}

export async function fetchGeometJson<T>(fetcher: Fetcher, url: string): Promise<T> {
  const response = await fetcher(url);
  if (!response.ok) throw new GeometStatusError(response.status);
  return (await response.json()) as T;
}

function nextLink(page: GeometPage): string | null {
  const link = (page.links ?? []).find((entry) => entry.rel === 'next');
  return typeof link?.href === 'string' ? link.href : null;
}

function originOf(address: string): string | null {
  try {
    return new URL(address).origin;
  } catch {
    return null;
  }
}

// Only the configured service is followed: a tampered answer cannot send the page elsewhere.
export async function fetchAllFeatures(
  fetcher: Fetcher,
  baseAddress: string,
  firstUrl: string,
): Promise<GeometFeature[]> {
  const origin = originOf(baseAddress);
  const visited = new Set<string>();
  const features: GeometFeature[] = [];
  let next: string | null = firstUrl;
  while (next !== null) {
    if (visited.has(next)) throw new Error(REPEATED_PAGE_LINK);
    visited.add(next);
    const page: GeometPage = await fetchGeometJson<GeometPage>(fetcher, next);
    features.push(...(page.features ?? []));
    next = nextLink(page);
    if (next !== null && (origin === null || originOf(next) !== origin)) {
      throw new Error(FOREIGN_PAGE_LINK);
    }
  }
  return features;
}
