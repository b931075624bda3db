import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { App } from './App.tsx';

describe('App', () => {
  it('shows the product name and tagline', () => {
    render(<App />);
    expect(screen.getByRole('heading', { level: 1, name: 'Veltrane' })).toBeInTheDocument();
    expect(screen.getByText('A hydrometric data workstation for Canada')).toBeInTheDocument();
  });
});
