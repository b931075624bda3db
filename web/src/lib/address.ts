// The page's address: the fragment's `station` and the embed mode.

export interface PageAddress {
  pathname: string;
  search: string;
  hash: string;
}

function fragmentParameters(hash: string): URLSearchParams {
  return new URLSearchParams(hash.startsWith('#') ? hash.slice(1) : hash);
}

export function fragmentStation(hash: string): string | null {
  const station = fragmentParameters(hash).get('station');
  return station === null || station === '' ? null : station;
}

// Decided once, from the address the page was opened with.
export function isEmbedAddress(address: PageAddress): boolean {
  return (
    new URLSearchParams(address.search).get('embed') === '1' ||
    address.pathname.includes('/veltrane/demo')
  );
}

// The address after naming the current domain's active station in the fragment: the other
// parameters stay; with none left the fragment goes and the path and query string remain.
export function addressWithStation(address: PageAddress, station: string | null): string {
  const parameters = fragmentParameters(address.hash);
  if (station === null) parameters.delete('station');
  else parameters.set('station', station);
  const fragment = parameters.toString();
  return fragment === '' ? address.pathname + address.search : `#${fragment}`;
}
