import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { StartupNotice } from './StartupNotice.tsx';

const moved =
  'The station cache /d/veltrane-cache.sqlite3 could not be used: a folder stands in its place. ' +
  'It was moved aside to /d/veltrane-cache.sqlite3.damaged-20261217T201500Z and a new, empty cache was made.';

describe('StartupNotice', () => {
  it('says nothing without a notice', () => {
    const { container } = render(<StartupNotice text={null} />);
    expect(container).toBeEmptyDOMElement();
  });

  it('tells the notice until it is dismissed, and not again for the same text', () => {
    const { rerender } = render(<StartupNotice text={moved} />);
    expect(screen.getByRole('status')).toHaveTextContent(moved);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('status')).toBeNull();
    rerender(<StartupNotice text={moved} />);
    expect(screen.queryByRole('status')).toBeNull();
    rerender(<StartupNotice text="Veltrane cannot keep its cache in the data folder /d (Permission denied)." />);
    expect(screen.getByRole('status')).toHaveTextContent('Permission denied');
  });
});
