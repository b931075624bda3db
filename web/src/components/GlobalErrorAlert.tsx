// The page's notices strip, under the header and above the workspace: a notice there never covers
// a control. Views lower down send their notices to it by its id.
import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Button } from './ui/button.tsx';
import { FailureText } from './ui/failure-text.tsx';

const PAGE_NOTICES_ID = 'page-notices';

export function PageNotices({ children }: { children: ReactNode }) {
  return (
    <div id={PAGE_NOTICES_ID} className="page-notices">
      {children}
    </div>
  );
}

// Into the strip once it is drawn; in place before that (a view drawn ahead of the shell).
export function InPageNotices({ children }: { children: ReactNode }) {
  const host = document.getElementById(PAGE_NOTICES_ID);
  return host === null ? children : createPortal(children, host);
}

export function GlobalErrorAlert({ text, onDismiss }: { text: string | null; onDismiss: () => void }) {
  if (text === null) return null;
  return (
    <div className="global-error page-notice" role="alert">
      <span className="min-w-0 break-words">
        <FailureText text={text} />
      </span>
      <Button variant="ghost" size="sm" className="h-6 text-[10px] text-inherit" onClick={onDismiss}>
        Dismiss error
      </Button>
    </div>
  );
}
