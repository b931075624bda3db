import { Button } from './ui/button.tsx';

export function GlobalErrorAlert({ text, onDismiss }: { text: string | null; onDismiss: () => void }) {
  if (text === null) return null;
  return (
    <div className="global-error" role="alert">
      <span className="min-w-0 break-words">{text}</span>
      <Button variant="ghost" size="sm" className="h-6 text-[10px] text-inherit" onClick={onDismiss}>
        Dismiss error
      </Button>
    </div>
  );
}
