// A virtualised table: only the rows in view, and 6 on each side, are drawn at 36 px each.
import './charts.css';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useCopied } from '../../lib/useCopied.ts';
import { Button } from '../ui/button.tsx';
import { cn } from '../ui/cn.ts';
import { ROW_HEIGHT, rowWindow, tableText, type TableColumn, type TableRow } from './seriesTables.ts';

interface SeriesTableProps {
  columns: TableColumn[];
  rows: TableRow[];
  emptyMessage: string;
}

const ASSUMED_ROWS = 24;

// Home and End jump to the table's first and last rows at once. The browser's own keys scroll
// smoothly, which across a long table only draws rows no one can read, and a key pressed as that
// animation settles at an edge is dropped: the table stays where it is.
function jumpToEdge(event: KeyboardEvent<HTMLDivElement>) {
  if ((event.key !== 'Home' && event.key !== 'End') || event.altKey || event.shiftKey || event.metaKey) return;
  event.preventDefault();
  const scroller = event.currentTarget;
  scroller.scrollTop = event.key === 'Home' ? 0 : scroller.scrollHeight;
}

export function SeriesTable({ columns, rows, emptyMessage }: SeriesTableProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewportHeight, setViewportHeight] = useState<number | null>(null);
  const { copied, copy } = useCopied();

  const empty = rows.length === 0;
  useEffect(() => {
    const scroller = scrollRef.current;
    if (scroller === null) return;
    const observer = new ResizeObserver(() => setViewportHeight(scroller.clientHeight));
    observer.observe(scroller);
    return () => observer.disconnect();
  }, [empty]);

  if (empty) return <p className="series-table-empty">{emptyMessage}</p>;

  const height = viewportHeight ?? ROW_HEIGHT * Math.min(rows.length, ASSUMED_ROWS);
  const { start, end } = rowWindow(rows.length, scrollTop, height);
  const spacer = (count: number, key: string) =>
    count > 0 && (
      <tr key={key} aria-hidden="true" className="series-table-spacer" style={{ height: count * ROW_HEIGHT }}>
        <td colSpan={columns.length} />
      </tr>
    );

  return (
    <div className="series-table">
      <div className="series-table-count">
        <span>
          {rows.length.toLocaleString()} {rows.length === 1 ? 'row' : 'rows'}
        </span>
        <Button variant="ghost" size="sm" onClick={() => void copy(tableText({ columns, rows }))}>
          {copied ? 'Copied' : 'Copy'}
        </Button>
      </div>
      <div className="series-table-frame">
        <div
          ref={scrollRef}
          className="series-table-scroll"
          onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
          onKeyDown={jumpToEdge}
        >
          <table>
            <thead>
              <tr>
                {columns.map((column) => (
                  <th key={column.id} data-column={column.id} className={cn(column.numeric && 'series-table-numeric')}>
                    {column.header}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {spacer(start, 'before')}
              {rows.slice(start, end).map((row) => (
                <tr key={row.id} className="series-table-row">
                  {row.cells.map((cell, i) => (
                    <td key={columns[i]?.id ?? i} className={cn(columns[i]?.numeric && 'series-table-numeric')}>
                      {cell}
                    </td>
                  ))}
                </tr>
              ))}
              {spacer(rows.length - end, 'after')}
            </tbody>
          </table>
        </div>
      </div>
    </div>
  );
}
