import { QueryClientProvider } from '@tanstack/react-query';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { AppShell } from './app/AppShell.tsx';
import { createQueryClient } from './app/queryClient.ts';
import { TooltipProvider } from './components/ui/tooltip.tsx';

const root = document.getElementById('root');
if (!root) throw new Error('missing #root element');

createRoot(root).render(
  <StrictMode>
    <QueryClientProvider client={createQueryClient()}>
      <TooltipProvider delay={0}>
        <AppShell />
      </TooltipProvider>
    </QueryClientProvider>
  </StrictMode>,
);
