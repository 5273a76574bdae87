import { defineConfig } from 'vitest/config';

// Benchmarks of the page (bench/page, in Chromium) and of the real window (bench/window, under
// xvfb-run): each prints its figures beside its floor and fails when over its target. Not tests:
// scripts/bench.sh runs them.
export default defineConfig({
  cacheDir: 'node_modules/.vite',
  test: {
    dir: '..',
    include: ['bench/page/**/*.bench.ts', 'bench/window/**/*.bench.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
