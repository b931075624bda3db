// Counts as a person writes them: "1 gauge", "2 gauges", "1,234 stations".
export function countText(count: number, singular: string, plural = `${singular}s`): string {
  return `${count.toLocaleString()} ${count === 1 ? singular : plural}`;
}

// The back end's fixed texts count with "(s)" ("11 station(s) returned no rows"); shown, the
// word takes the number's form.
export function withPlurals(text: string): string {
  return text.replace(/\b(\d[\d,]*) ([A-Za-z]+)\(s\)/g, (_, number: string, word: string) =>
    `${number} ${number === '1' ? word : `${word}s`}`,
  );
}
