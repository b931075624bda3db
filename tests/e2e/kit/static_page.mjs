// The page outside the shell, as a plain static server gives it: without the shell's security
// policy, with GeoMet answered by the test instead of the internet.
export const GEOMET = "https://api.weather.gc.ca/collections";

export async function servePlainly(context, origin) {
  await context.route(`${origin}/`, async (route) => {
    const response = await route.fetch();
    const headers = { ...response.headers() };
    delete headers["content-security-policy"];
    await route.fulfill({ response, headers });
  });
}

// Answers a collection in pages of `size`, with "next" links carrying an offset.
export async function routeCollection(context, collection, features, size, requested = []) {
  await context.route(`${GEOMET}/${collection}/items**`, (route) => {
    const url = new URL(route.request().url());
    requested.push(url.href);
    const offset = Number(url.searchParams.get("offset") ?? 0);
    const next = new URL(url);
    next.searchParams.set("offset", String(offset + size));
    const links = offset + size < features.length ? [{ rel: "next", href: next.href }] : [];
    route.fulfill({
      status: 200,
      contentType: "application/geo+json",
      headers: { "access-control-allow-origin": "*" },
      body: JSON.stringify({ type: "FeatureCollection", features: features.slice(offset, offset + size), links }),
    });
  });
}
