// The hosts the map reaches by itself; the page's security policy names the same hosts.
import type { Theme } from '../../lib/types.ts';

export const BASE_MAP_URL = 'https://tiles.openfreemap.org';
export const HYDROGRAPHY_URL = 'https://maps.geogratis.gc.ca';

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
