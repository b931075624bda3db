import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { projectVersion } from '../tools/project-version.mjs';
import { patient } from '../tests/e2e/kit/patience.cjs';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The version is written once, in CMakeLists.txt.
  define: { __VELTRANE_VERSION__: JSON.stringify(projectVersion()) },
  // Both transports serve the page at the root of its origin.
  base: '/',
  build: {
    outDir: '../dist',
    emptyOutDir: true,
  },
  // The suites wait with the end-to-end tests' limits, stretched by the same patience factor.
  // A suite that needs a document (rendering, hooks, window, storage) is a .test.tsx and runs in
  // jsdom; a .test.ts is plain logic and runs in Node, which starts far quicker.
  test: {
    testTimeout: patient(5000),
    hookTimeout: patient(10000),
    provide: { asyncUtilTimeout: patient(1000) },
    projects: [
      {
        extends: true,
        test: {
          name: 'dom',
          environment: 'jsdom',
          setupFiles: ['./src/test-setup.ts'],
          include: ['src/**/*.test.tsx'],
        },
      },
      { extends: true, test: { name: 'logic', environment: 'node', include: ['src/**/*.test.ts'] } },
    ],
  },
});
