// What the program had to do about its cache at start (a damaged cache set aside, or a data
// folder it cannot write), told once: it stays until dismissed, and a dismissed text does not
// come back while the page is open.
import { useState } from 'react';
import { Button } from './ui/button.tsx';

export function StartupNotice({ text }: { text: string | null }) {
  const [dismissed, setDismissed] = useState<string | null>(null);
  if (text === null || text === dismissed) return null;
  return (
    <div className="startup-notice" role="status">
      <span className="min-w-0 break-words">{text}</span>
      <Button variant="ghost" size="sm" className="h-6 text-[10px] text-inherit" onClick={() => setDismissed(text)}>
        Dismiss
      </Button>
    </div>
  );
}
