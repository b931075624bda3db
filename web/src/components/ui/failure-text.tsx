// One failure in plain words, with the back end's own text behind a Details button.
import { useState } from 'react';
import { plainFailure, type FailureContext } from '../../lib/errors.ts';

export function FailureText({ text, context = 'general' }: { text: string; context?: FailureContext }) {
  const [open, setOpen] = useState(false);
  const { message, detail } = plainFailure(text, context);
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
