import '@testing-library/jest-dom/vitest';
import { afterEach, inject } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

declare module 'vitest' {
  export interface ProvidedContext {
    asyncUtilTimeout: number;
  }
}

// findBy and waitFor wait as long as the rest of the suites do on a busy machine.
configure({ asyncUtilTimeout: inject('asyncUtilTimeout') });

// Without vitest globals Testing Library cannot register its own cleanup.
afterEach(() => {
  cleanup();
});
