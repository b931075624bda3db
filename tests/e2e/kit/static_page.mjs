// The page outside the shell, as a plain static server gives it: without the shell's security
// policy, with GeoMet answered by the test instead of the internet.
import { SERVICES } from "./services.mjs";

export const GEOMET = SERVICES.geomet;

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

// Water Office answers every request with 404, as for a station it does not publish.
export async function routeWaterOffice(context) {
  await context.route(`${SERVICES.waterOffice}/**`, (route) =>
    route.fulfill({ status: 404, headers: { "access-control-allow-origin": "*" }, body: "" }),
  );
}

// Drops files on the map as a browser does: a drop event whose DataTransfer holds them.
export async function dropOnMap(page, files) {
  const encoded = files.map(({ name, bytes }) => ({ name, data: Buffer.from(bytes).toString("base64") }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, data } of list) {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name));
    }
    const region = document.querySelector(".map-region");
    for (const type of ["dragenter", "dragover", "drop"]) {
      region.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }
  }, encoded);
}
