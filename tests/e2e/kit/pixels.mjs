// Colours of a screenshot, read back by the page's own image decoder: the map draws with WebGL,
// whose canvas cannot be read from a script, but a screenshot of it can.
//
//   const [rgb] = await pixelsOf(page, await page.locator("canvas").screenshot(), [[x, y]]);

// Decodes the screenshot in the page and reads it there: the colours at `points`, or, given a
// colour, how many pixels lie within `tolerance` of it.
function readScreenshot(page, png, { points = [], colour = null, tolerance = 0 }) {
  return page.evaluate(
    async ([data, where, rgb, within]) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      // One read of the whole image: thousands of one-pixel reads cost a poll of the map seconds.
      const pixels = context.getImageData(0, 0, image.width, image.height).data;
      if (rgb === null) {
        return where.map(([x, y]) => {
          const inside = x >= 0 && y >= 0 && x < image.width && y < image.height;
          const at = (Math.floor(y) * image.width + Math.floor(x)) * 4;
          return inside ? [...pixels.slice(at, at + 3)] : [0, 0, 0];
        });
      }
      let count = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        if ([0, 1, 2].every((c) => Math.abs(pixels[i + c] - rgb[c]) <= within)) count++;
      }
      return count;
    },
    [png.toString("base64"), points, colour, tolerance],
  );
}

export function pixelsOf(page, png, points) {
  return readScreenshot(page, png, { points });
}

export function hexColour(hex) {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

export function near(rgb, expected, tolerance = 24) {
  return rgb.every((value, i) => Math.abs(value - expected[i]) <= tolerance);
}

// How many pixels of a screenshot lie near a colour.
export function countColour(page, png, hex, tolerance = 24) {
  return readScreenshot(page, png, { colour: hexColour(hex), tolerance });
}
