// A native progress bar; without a value it shows an indeterminate run.
export function JobProgressBar({ max, value, label }: { max: number; value: number | null; label: string }) {
  return <progress className="job-progress-bar" aria-label={label} max={max} value={value ?? undefined} />;
}
