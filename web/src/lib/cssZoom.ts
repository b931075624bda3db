// Client rectangles are in the window's pixels, an element's layout (offsets, client sizes, what
// a chart library is handed) in the page's own: under a CSS zoom of the page the two differ by
// the zoom.
export function cssZoomOf(element: HTMLElement): number {
  const width = element.getBoundingClientRect().width;
  return element.offsetWidth > 0 && width > 0 ? width / element.offsetWidth : 1;
}
