// The page's fixed tables of variables, record types and sources, shown as they stand.
import type { ClimateVariable, HydrometricVariable, RecordType, SourcePreference } from './types.ts';

export interface VariableEntry<V extends string = string> {
  value: V;
  label: string;
  shortLabel: string;
  unit: string;
}

export interface RecordTypeEntry {
  value: RecordType;
  label: string;
  description: string;
  sourceNote: string;
}

const hydrometric: VariableEntry<HydrometricVariable>[] = [
  { value: 'discharge', label: 'Discharge', shortLabel: 'Discharge', unit: 'm³/s' },
  { value: 'level', label: 'Water level', shortLabel: 'Water level', unit: 'm' },
];

function table(rows: [ClimateVariable, string, string, string][]): VariableEntry<ClimateVariable>[] {
  return rows.map(([value, label, shortLabel, unit]) => ({ value, label, shortLabel, unit }));
}

const climateDaily = table([
  ['meanTemp', 'Mean temperature', 'Mean temp', '°C'],
  ['maxTemp', 'Maximum temperature', 'Max temp', '°C'],
  ['minTemp', 'Minimum temperature', 'Min temp', '°C'],
  ['totalPrecip', 'Total precipitation', 'Precip', 'mm'],
  ['totalRain', 'Total rain', 'Rain', 'mm'],
  ['totalSnow', 'Total snow', 'Snow', 'cm'],
  ['snowOnGround', 'Snow on ground', 'Snow depth', 'cm'],
  ['maxRelHumidity', 'Maximum relative humidity', 'Max RH', '%'],
  ['minRelHumidity', 'Minimum relative humidity', 'Min RH', '%'],
  ['speedMaxGust', 'Speed of maximum gust', 'Max gust', 'km/h'],
  ['directionMaxGust', 'Direction of maximum gust', 'Gust dir', '°'],
  ['heatingDegreeDays', 'Heating degree days', 'HDD', '°C·d'],
  ['coolingDegreeDays', 'Cooling degree days', 'CDD', '°C·d'],
]);

const climateHourly = table([
  ['temp', 'Temperature', 'Temp', '°C'],
  ['dewPointTemp', 'Dew point temperature', 'Dew point', '°C'],
  ['relativeHumidity', 'Relative humidity', 'RH', '%'],
  ['precipAmount', 'Precipitation amount', 'Precip', 'mm'],
  ['windSpeed', 'Wind speed', 'Wind', 'km/h'],
  ['windDirection', 'Wind direction', 'Wind dir', '°'],
  ['stationPressure', 'Station pressure', 'Pressure', 'kPa'],
  ['visibility', 'Visibility', 'Visibility', 'km'],
  ['windchill', 'Wind chill', 'Wind chill', '°C'],
  ['humidex', 'Humidex', 'Humidex', ''],
]);

// Recent SWOB observations, keyed by the climate variable that carries each value.
const recentSwob = table([
  ['temp', 'Air temperature', 'Temperature', '°C'],
  ['relativeHumidity', 'Relative humidity', 'RH', '%'],
  ['precipAmount', '1-hour precipitation', '1h precip', 'mm'],
  ['snowOnGround', 'Snow depth', 'Snow depth', 'cm'],
]);

const recordTypes: RecordTypeEntry[] = [
  {
    value: 'dailyMeans',
    label: 'Daily means',
    description: 'One value per day.',
    sourceNote:
      'HYDAT when it is installed, then GeoMet. Later years can include Water Office provisional daily means (about 60 months). Hydat-only does not fill that gap.',
  },
  {
    value: 'unitValues',
    label: 'Unit values',
    description: 'Every reading, often hourly or every 5 minutes. About 18 months, provisional.',
    sourceNote:
      'Always Water Office, including when Auto is selected. Unit values are not in HYDAT, so Hydat-only cannot export them.',
  },
  {
    value: 'monthlyMeans',
    label: 'Monthly means',
    description: 'One value per month, averaged from daily means.',
    sourceNote:
      'Auto uses the local HYDAT archive when it is installed, and GeoMet hydrometric-monthly-mean otherwise.',
  },
  {
    value: 'annualPeaks',
    label: 'Annual peaks',
    description: 'Yearly maximum and minimum instantaneous peaks.',
    sourceNote:
      'Auto uses annual instantaneous peaks from local HYDAT when it is installed, and GeoMet otherwise.',
  },
  {
    value: 'annualStatistics',
    label: 'Annual statistics',
    description: 'Yearly mean, maximum, and minimum of the daily values.',
    sourceNote:
      'Auto uses annual statistics from local HYDAT when it is installed, and GeoMet otherwise.',
  },
];

const sources: { value: SourcePreference; label: string }[] = [
  { value: 'auto', label: 'Auto (HYDAT, then GeoMet)' },
  { value: 'geoMet', label: 'GeoMet' },
  { value: 'hydat', label: 'Local HYDAT' },
];

export const VariableCatalog = {
  hydrometric,
  climateDaily,
  climateHourly,
  climate: [...climateDaily, ...climateHourly],
  recentSwob,
  recordTypes,
  sources,

  recordTypeLabel(value: string): string {
    return (
      recordTypes.find((entry) => entry.value === value)?.label ??
      `Unsupported record type ${value}`
    );
  },
};
