// One failure in plain words, with the back end's own text behind a Details button.
import { useState } from 'react';
import { plainFailure } from '../../lib/errors.ts';

export function FailureText({ text }: { text: string }) {
  const [open, setOpen] = useState(false);
  const { message, detail } = plainFailure(text);
  return (
    <span className="failure-text">
      <span>{message}</span>
      {detail !== null && (
        <>
          {' '}
          <button type="button" className="failure-details-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
            Details
          </button>
          {open && <span className="failure-detail">{detail}</span>}
        </>
      )}
    </span>
  );
}
