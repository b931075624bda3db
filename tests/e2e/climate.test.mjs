// The climate commands through the headless bridge: the climate catalog refreshed from the fake
// GeoMet's fixtures, then climate items and SWOB observations shaped like the service's own,
// posted to the fake with dates relative to the test's clock.
import assert from "node:assert/strict";

import { invoke } from "./kit/bridge.mjs";
import { DAILY_PROPERTIES } from "./kit/climate_daily.mjs";

export const args = [];
export const upstream = {};

async function serve(upstream, collection, features) {
  const response = await fetch(`${upstream.url}/__fake/collections/${collection}`, {
    method: "POST",
    body: JSON.stringify({ type: "FeatureCollection", features }),
  });
  assert.equal(response.status, 204);
}

const feature = (id, properties) => ({
  type: "Feature",
  id,
  geometry: { type: "Point", coordinates: [-123.125, 49.25] },
  properties,
});

// climate-daily items as the service sends them: text dates with a time, numbers, numeric texts
// and flags, every property the query asks for.
function dailyItem(day) {
  const properties = {
    STN_ID: 101,
    CLIMATE_IDENTIFIER: "1012345",
    STATION_NAME: "ALPHA AIRPORT",
    PROVINCE_CODE: "BC",
    LOCAL_DATE: `2024-01-0${day} 00:00:00`,
    LOCAL_YEAR: 2024,
    LOCAL_MONTH: 1,
    LOCAL_DAY: day,
  };
  for (const name of DAILY_PROPERTIES) {
    properties[name] = 8.25;
    properties[`${name}_FLAG`] = null;
  }
  properties.MEAN_TEMPERATURE = day === 2 ? null : 3.5 + day;
  properties.MEAN_TEMPERATURE_FLAG = day === 2 ? "M" : null;
  properties.TOTAL_PRECIPITATION = "1.2";
  properties.TOTAL_PRECIPITATION_FLAG = "T";
  return feature(`1012345.2024.1.${day}`, properties);
}

// swob-realtime items carry the observation time twice, as obs_date_tm and date_tm-value.
function swobItem(hoursAgo) {
  const time = new Date(Date.now() - hoursAgo * 3_600_000).toISOString();
  return feature(`swob-${hoursAgo}`, {
    obs_date_tm: time,
    "date_tm-value": time,
    "stn_nam-value": "ALPHA AIRPORT",
    "clim_id-value": "1012345",
    "wmo_synop_id-value": "71101",
    "tc_id-value": "YAA",
    air_temp: 4.5,
    "air_temp-uom": "°C",
    "air_temp-qa": "100",
    rel_hum: 81,
    "rel_hum-uom": "%",
    pcpn_amt_pst1hr: 0.4,
    "pcpn_amt_pst1hr-uom": "mm",
    snw_dpth: -1,
    "snw_dpth-uom": "cm",
  });
}

export const tests = {
  "query_climate_series and climate_station_preview answer with the decoded items": async ({
    page,
    upstream,
  }) => {
    const refreshed = await invoke(page, "refresh_climate_catalog", {});
    assert.equal(refreshed.error, undefined);
    await serve(upstream, "climate-daily", [1, 2, 3].map(dailyItem));
    await serve(upstream, "swob-realtime", [1, 2].map(swobItem));

    const request = {
      stnIds: [101],
      startDate: "2024-01-01",
      endDate: "2024-01-31",
      resolution: "daily",
      variables: ["meanTemp", "totalPrecip"],
    };
    const { ok: series, error } = await invoke(page, "query_climate_series", { request });
    assert.equal(error, undefined);
    assert.equal(series.length, 1);
    assert.deepEqual(Object.keys(series[0]), [
      "stnId",
      "climateIdentifier",
      "wmoIdentifier",
      "tcIdentifier",
      "points",
      "source",
    ]);
    assert.equal(series[0].stnId, 101);
    assert.equal(series[0].source, "ECCC GeoMet climate-daily");
    const points = series[0].points;
    assert.deepEqual(
      points.map((p) => [p.localDate, p.meanTemp, p.meanTempFlag, p.maxTemp, p.totalPrecip]),
      [
        ["2024-01-01", 4.5, null, null, 1.2],
        ["2024-01-02", null, "M", null, 1.2],
        ["2024-01-03", 6.5, null, null, 1.2],
      ],
    );

    const { ok: preview, error: previewError } = await invoke(page, "climate_station_preview", {
      stnId: 101,
      days: 2,
    });
    assert.equal(previewError, undefined);
    assert.deepEqual(Object.keys(preview), ["stnId", "linkedBy", "points", "retrievedAt", "warning"]);
    assert.equal(preview.warning, null);
    assert.notEqual(preview.linkedBy, null);
    assert.equal(preview.points.length, 2);
    assert.equal(preview.points[0].airTemperature, 4.5);
    assert.equal(preview.points[0].airTemperatureQuality, 100);
    assert.equal(preview.points[0].snowDepth, -1);
    assert.equal(preview.points[0].source, "ECCC GeoMet SWOB real-time");
    assert.match(preview.retrievedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00$/);

    const missing = await invoke(page, "climate_station_preview", { stnId: 999 });
    assert.deepEqual(missing, { error: "climate station STN_ID 999 is not in the local catalog" });
  },
};
