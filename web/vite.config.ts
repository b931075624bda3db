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
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test-setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    testTimeout: patient(5000),
    hookTimeout: patient(10000),
    provide: { asyncUtilTimeout: patient(1000) },
  },
});
