// The two services that the page calls itself outside the desktop shell, and whose own pages the
// detail panels link to. Tests pass their own.
import { SERVICES } from '../services.ts';

export interface WebOnlyEndpoints {
  // GeoMet OGC API base, https, ending in "/collections".
  geometCollections: string;
  // Water Office real-time CSV service.
  waterOfficeCsv: string;
}

export const WEB_ONLY_ENDPOINTS: WebOnlyEndpoints = {
  geometCollections: SERVICES.geomet,
  waterOfficeCsv: `${SERVICES.waterOffice}${SERVICES.waterOfficeCsvPath}`,
};
