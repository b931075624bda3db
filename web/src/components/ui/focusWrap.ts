// Tab wrapping at the edges of a modal dialog. base-ui's trap moves the focus back a frame after
// it lands on a guard; a second press inside that frame (the map drawing in software keeps frames
// long) walks out to the page behind. Wrapping in the key handler leaves no such frame.
import type { KeyboardEvent } from 'react';

const CANDIDATES = 'a[href], button, input, select, textarea, [tabindex]';

function isTabbable(element: HTMLElement): boolean {
  if (element.tabIndex < 0 || element.matches(':disabled') || element.closest('[inert]')) return false;
  if (element.hasAttribute('data-base-ui-focus-guard')) return false;
  return typeof element.checkVisibility === 'function' ? element.checkVisibility() : true;
}

export function tabbableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(CANDIDATES)].filter(isTabbable);
}

export function wrapTabAtEdges(event: KeyboardEvent<HTMLElement>) {
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
  const container = event.currentTarget;
  const focused = document.activeElement;
  // Keys from a popup portalled out of the dialog reach here through React; they are its own.
  if (!(focused instanceof HTMLElement) || !container.contains(focused)) return;
  const tabbable = tabbableIn(container);
  const first = tabbable[0];
  const last = tabbable.at(-1);
  if (first === undefined || last === undefined) return;
  const edge = event.shiftKey ? (focused === first || focused === container ? last : null) : focused === last ? first : null;
  if (edge === null) return;
  event.preventDefault();
  edge.focus();
}
