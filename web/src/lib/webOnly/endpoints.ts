// The two services that the page calls itself outside the desktop shell, and whose own pages the
// detail panels link to. Tests pass their own.
export interface WebOnlyEndpoints {
  // GeoMet OGC API base, https, ending in "/collections".
  geometCollections: string;
  // Water Office real-time CSV service.
  waterOfficeCsv: string;
}

export const WEB_ONLY_ENDPOINTS: WebOnlyEndpoints = {
  geometCollections: 'https://api.weather.gc.ca/collections',
  waterOfficeCsv: 'https://wateroffice.ec.gc.ca/services/real_time_data/csv/inline',
};
