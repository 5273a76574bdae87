import { defineConfig } from 'vitest/config';

// The real program in its real window, one test at a time on one virtual display (run it under
// xvfb-run; see scripts/test-stages/window.sh).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/window/**/*.test.ts'],
    globalSetup: ['tests/window/support/windowManager.ts'],
    fileParallelism: false,
    testTimeout: 180_000,
    hookTimeout: 120_000,
  },
});
