import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

// Stores and pure functions; the page itself is tested in a real browser (tests/page).
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'node',
      include: ['src/**/*.test.{ts,tsx}', 'bridge/**/*.test.ts'],
      // Some tests draw a reply at every point of its text; on a busy machine that takes minutes.
      testTimeout: 180_000,
      hookTimeout: 120_000,
    },
  }),
);
