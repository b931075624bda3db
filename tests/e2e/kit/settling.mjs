// Waiting until the page has done all it was set going to do, for a test that then checks that
// something did not happen: a call not made, a text not shown.
//
//   await shell.emit("job-progress", late);
//   await settled(page);
//   assert.equal(await panel.getByText("Late event").count(), 0);
//
// TRAFFIC, an init script the page runner gives every page, keeps count of the page's work in
// flight: the fake shell's calls until their replies are delivered (fake_shell.mjs), and the
// page's fetches until their answers and the bodies it reads from them have come. The page has
// settled once none is in flight and it has drawn two frames since, with none begun meanwhile:
// whatever a reply, an event or an input set going has then been rendered. A timer of the page's
// own is no work in flight; a test that depends on one sets it through a seam. A page on the
// real program is watched from outside instead: watchCalls in bridge.mjs.
import { patient } from "./patience.cjs";

export const TRAFFIC = `
(() => {
  const open = new Map(); // id -> what is in flight
  let begun = 0;
  const traffic = {
    // Counts one piece of work in flight; the answer ends it.
    begin(what) {
      const id = ++begun;
      open.set(id, what);
      return () => open.delete(id);
    },
    track(promise, what) {
      const end = traffic.begin(what);
      promise.then(end, end);
      return promise;
    },
    async settled(ms) {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const deadline = performance.now() + ms;
      for (;;) {
        const before = begun;
        await frame();
        await frame();
        if (open.size === 0 && begun === before) return;
        if (performance.now() > deadline) {
          throw new Error("the page did not settle within " + ms + " ms; in flight: " + [...open.values()].join(", "));
        }
      }
    },
  };
  Object.defineProperty(window, "__veltraneTraffic", { value: traffic });

  const fetch = window.fetch;
  window.fetch = function (input, init) {
    const what = "fetch " + (input instanceof Request ? input.url : String(input));
    return traffic.track(fetch.call(window, input, init), what);
  };
  for (const read of ["arrayBuffer", "blob", "formData", "json", "text"]) {
    const original = Response.prototype[read];
    Response.prototype[read] = function () {
      return traffic.track(original.call(this), "reading " + this.url);
    };
  }
})();
`;

// Resolves once the page has settled; past the time, fails naming what is still in flight.
export function settled(page, ms = patient(10_000)) {
  return page.evaluate((limit) => window.__veltraneTraffic.settled(limit), ms);
}

// Resolves once the page has drawn two frames.
export function drawn(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}
