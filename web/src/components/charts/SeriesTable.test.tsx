import { fireEvent, render } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { SeriesTable } from './SeriesTable.tsx';
import { ROW_HEIGHT } from './seriesTables.ts';

const ROWS = 36500;
const VIEW = 500;
const columns = [{ id: 'time', header: 'Date', numeric: false }];
const rows = Array.from({ length: ROWS }, (_, i) => ({ id: `row-${i}`, cells: [`day ${i}`] }));

// jsdom lays nothing out: the scroller gets a height and a clamped scroll position of its own.
function scrollerOf(container: HTMLElement) {
  const scroller = container.querySelector<HTMLDivElement>('.series-table-scroll')!;
  let top = 0;
  const bottom = ROWS * ROW_HEIGHT - VIEW;
  Object.defineProperties(scroller, {
    scrollHeight: { value: ROWS * ROW_HEIGHT },
    clientHeight: { value: VIEW },
    scrollTop: {
      get: () => top,
      set: (value: number) => {
        top = Math.min(Math.max(0, value), bottom);
        fireEvent.scroll(scroller);
      },
    },
  });
  return scroller;
}

const drawn = (container: HTMLElement) =>
  [...container.querySelectorAll('.series-table-row')].map((row) => row.textContent);

describe('SeriesTable', () => {
  // jsdom has no resize observer; the table then draws for its assumed height, enough here.
  beforeAll(() => {
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe() {}
        disconnect() {}
      },
    );
    return () => vi.unstubAllGlobals();
  });

  it('jumps to its last and first rows on End and Home, and leaves the other keys to the browser', () => {
    const { container } = render(<SeriesTable columns={columns} rows={rows} emptyMessage="None" />);
    const scroller = scrollerOf(container);
    const last = `day ${ROWS - 1}`;
    const cases = [
      { event: { key: 'PageDown' }, taken: false, first: 'day 0' },
      { event: { key: 'End', shiftKey: true }, taken: false, first: 'day 0' },
      { event: { key: 'End' }, taken: true, last },
      { event: { key: 'Home' }, taken: true, first: 'day 0' },
      { event: { key: 'End', ctrlKey: true }, taken: true, last },
    ];
    for (const { event, taken, first, last } of cases) {
      const name = JSON.stringify(event);
      // fireEvent answers false when the handler kept the key from the browser.
      expect(fireEvent.keyDown(scroller, event), name).toBe(!taken);
      if (first !== undefined) expect(drawn(container)[0], name).toBe(first);
      if (last !== undefined) expect(drawn(container).at(-1), name).toBe(last);
    }
  });
});
