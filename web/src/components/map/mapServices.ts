// What the map asks of the hosts it reaches by itself; the back end's table of them (read here
// from lib/services.ts) also feeds the page's security policy.
import type { StyleSpecification } from 'maplibre-gl';
import type { Theme } from '../../lib/pageTypes.ts';
import { MAP_SERVICES } from '../../lib/services.ts';

const BASE_MAP_URL = MAP_SERVICES.baseMap.origin;
const HYDROGRAPHY_URL = MAP_SERVICES.hydrography.origin;

export function styleUrl(theme: Theme | string): string {
  return `${BASE_MAP_URL}/styles/${theme === 'dark' ? 'fiord' : 'positron'}`;
}

export const HYDROGRAPHY_TILES =
  `${HYDROGRAPHY_URL}/wms/hydro_network_en?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap` +
  '&BBOX={bbox-epsg-3857}&CRS=EPSG:3857&WIDTH=256&HEIGHT=256&LAYERS=hydro_network&STYLES=' +
  '&FORMAT=image/png&TRANSPARENT=true';

export const HYDROGRAPHY_ATTRIBUTION =
  'Hydrography: <a href="https://open.canada.ca/data/en/dataset/a4b190fe-e090-4e6d-881e-b87956c07977" ' +
  'target="_blank" rel="noreferrer">NRCan NHN</a> · ' +
  '<a href="https://open.canada.ca/en/open-government-licence-canada" target="_blank" ' +
  'rel="noreferrer">OGL-Canada</a>';

// The base style is fetched apart from the map, so that the stations never wait for it: the map
// starts on a plain background and takes the style when (and if) it arrives.
export async function fetchBaseStyle(theme: Theme, signal: AbortSignal): Promise<StyleSpecification> {
  const response = await fetch(styleUrl(theme), { signal });
  if (!response.ok) throw new Error(`base map style answered ${response.status}`);
  return (await response.json()) as StyleSpecification;
}

// Whether the style's glyph host answers for the cluster counts' font; a style without glyphs
// has none to draw them with.
export async function glyphsReachable(style: StyleSpecification, font: string, signal: AbortSignal) {
  if (style.glyphs === undefined) return false;
  const url = style.glyphs.replace('{fontstack}', encodeURIComponent(font)).replace('{range}', '0-255');
  try {
    return (await fetch(url, { signal })).ok;
  } catch {
    return false;
  }
}

// No glyphs: without the style's host there are none to load, so nothing may ask for them.
export function plainStyle(theme: Theme): StyleSpecification {
  return {
    version: 8,
    name: 'plain',
    sources: {},
    layers: [{ id: 'background', type: 'background', paint: { 'background-color': theme === 'dark' ? '#22303a' : '#e4eaed' } }],
  };
}
