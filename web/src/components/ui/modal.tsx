// The look of every modal dialog: a blurred backdrop over the window, a centred card with a
// header row (icon, eyebrow caption, heading, close button), a body and a right-aligned footer.
import { Cancel01Icon } from '@hugeicons/core-free-icons';
import { Dialog } from '@base-ui/react/dialog';
import type { ReactNode } from 'react';
import { Button } from './button.tsx';
import { cn } from './cn.ts';
import { wrapTabAtEdges } from './focusWrap.ts';
import { Icon } from './icon.tsx';

export function Modal({
  open,
  onClose,
  className,
  children,
}: {
  open: boolean;
  onClose: () => void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Backdrop className="modal-backdrop" />
        <Dialog.Popup className={cn('modal', className)} onKeyDown={wrapTabAtEdges}>{children}</Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function ModalHeader({
  icon,
  eyebrow,
  title,
  closeLabel,
}: {
  icon?: ReactNode;
  eyebrow: string;
  title: ReactNode;
  closeLabel: string;
}) {
  return (
    <div className="modal-header">
      {icon}
      <div className="min-w-0 flex-1">
        <div className="eyebrow">{eyebrow}</div>
        <Dialog.Title className="modal-title">{title}</Dialog.Title>
      </div>
      <Dialog.Close render={<Button variant="ghost" size="icon-sm" aria-label={closeLabel} />}>
        <Icon icon={Cancel01Icon} />
      </Dialog.Close>
    </div>
  );
}

export function ModalBody({ className, children }: { className?: string; children: ReactNode }) {
  return <div className={cn('modal-body', className)}>{children}</div>;
}

export function ModalFooter({ children }: { children: ReactNode }) {
  return <div className="modal-footer">{children}</div>;
}

// The footer's plain close button.
export function ModalClose({ children }: { children: ReactNode }) {
  return <Dialog.Close render={<Button variant="secondary" />}>{children}</Dialog.Close>;
}
