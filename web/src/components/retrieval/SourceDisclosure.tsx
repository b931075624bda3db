import { ArrowDown01Icon } from '@hugeicons/core-free-icons';
import { useState, type ReactNode } from 'react';
import { Icon } from '../ui/icon.tsx';

// The source of a retrieval, folded away; its note stays in sight while it is closed.
export function SourceDisclosure({
  summary,
  note,
  children,
}: {
  summary: string;
  note?: string | null;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(false);
  return (
    <section className="retrieval-section retrieval-advanced">
      <button
        type="button"
        className="source-toggle"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span className="truncate">Source: {summary}</span>
        <Icon icon={ArrowDown01Icon} size={14} className="source-caret" />
      </button>
      {note != null && <p className="retrieval-field-note">{note}</p>}
      {open && <div className="mt-2 flex flex-col gap-1.5">{children}</div>}
    </section>
  );
}
