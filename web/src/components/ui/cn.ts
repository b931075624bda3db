// Joins class names, leaving out the empty ones.
export function cn(...names: (string | false | null | undefined)[]): string {
  return names.filter(Boolean).join(' ');
}

// Base UI parts take a class name or a function of their state; the base classes go first.
export function withBase<S>(
  base: string,
  className: string | ((state: S) => string | undefined) | undefined,
): string | ((state: S) => string) {
  if (typeof className === 'function') return (state: S) => cn(base, className(state));
  return cn(base, className);
}
