// The theme's CSS colours as the chart library accepts them: "#rrggbb", or "rgba(...)" with alpha.

const HEX3 = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i;
const HEX6 = /^#[0-9a-f]{6}$/i;
const RGB = /^rgba?\(\s*([-+\d.e]+)[\s,]+([-+\d.e]+)[\s,]+([-+\d.e]+)\s*(?:[,/]\s*[-+\d.e]+%?\s*)?\)$/i;
const OKLCH =
  /^oklch\(\s*([-+\d.e]+)(%?)\s+([-+\d.e]+)\s+([-+\d.e]+)(?:deg)?\s*(?:\/\s*[-+\d.e]+%?\s*)?\)$/i;

function hexByte(channel: number): string {
  return Math.round(Math.min(255, Math.max(0, channel))).toString(16).padStart(2, '0');
}

function hexColor(red: number, green: number, blue: number): string {
  return `#${hexByte(red)}${hexByte(green)}${hexByte(blue)}`;
}

function srgbTransfer(linear: number): number {
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * Math.pow(linear, 1 / 2.4) - 0.055;
}

// OKLab to linear sRGB, then the sRGB transfer function.
function oklchToHex(lightness: number, chroma: number, hueDegrees: number): string {
  const hue = (hueDegrees * Math.PI) / 180;
  const a = chroma * Math.cos(hue);
  const b = chroma * Math.sin(hue);
  const l = (lightness + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (lightness - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (lightness - 0.0894841775 * a - 1.291485548 * b) ** 3;
  const linear = [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
  const [red, green, blue] = linear.map(
    (channel) => Math.min(1, Math.max(0, srgbTransfer(channel))) * 255,
  ) as [number, number, number];
  return hexColor(red, green, blue);
}

export function normalizeCssColor(text: string, fallback: string): string {
  const colour = text.trim();
  const short = HEX3.exec(colour);
  if (short) return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}`.toLowerCase();
  if (HEX6.test(colour)) return colour.toLowerCase();
  const rgb = RGB.exec(colour);
  if (rgb) {
    const [red, green, blue] = [rgb[1], rgb[2], rgb[3]].map(Number) as [number, number, number];
    if ([red, green, blue].every(Number.isFinite)) return hexColor(red, green, blue);
  }
  const oklch = OKLCH.exec(colour);
  if (oklch) {
    const lightness = Number(oklch[1]) / (oklch[2] === '%' ? 100 : 1);
    const [chroma, hue] = [Number(oklch[3]), Number(oklch[4])];
    if ([lightness, chroma, hue].every(Number.isFinite)) return oklchToHex(lightness, chroma, hue);
  }
  return fallback;
}

export function colorWithAlpha(colour: string, alpha: number): string {
  if (!HEX6.test(colour)) return colour;
  const channel = (at: number) => parseInt(colour.slice(at, at + 2), 16);
  return `rgba(${channel(1)}, ${channel(3)}, ${channel(5)}, ${alpha})`;
}

export interface ChartColors {
  background: string;
  text: string;
  grid: string;
  line: string;
  fontFamily: string;
}

const FALLBACK_FONT = 'Geist, "Geist Variable", ui-sans-serif, sans-serif';

export function readChartColors(host: Element): ChartColors {
  const style = getComputedStyle(host);
  const token = (name: string) => style.getPropertyValue(name);
  const text = normalizeCssColor(token('--muted-foreground'), '#46566e');
  return {
    background: normalizeCssColor(token('--card'), '#0f172a'),
    text,
    grid: colorWithAlpha(text, 0.16),
    line: normalizeCssColor(token('--chart-1'), '#3b82f6'),
    fontFamily: token('--font-sans').trim() || FALLBACK_FONT,
  };
}

// Calls back whenever the document's theme attributes change; yields the stop function.
export function watchTheme(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, {
    attributes: true,
    attributeFilter: ['class', 'data-theme'],
  });
  return () => observer.disconnect();
}
