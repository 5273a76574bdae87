import { defineConfig } from 'vitest/config';

// The built page in Debian's Chromium, through playwright-core (see tests/page/support).
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/page/**/*.test.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    maxWorkers: 2,
  },
});
