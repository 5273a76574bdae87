import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The program embeds the build output; every file is served from the program's own origin, and
// the page may hold no inline script.
export default defineConfig({
  base: '/',
  plugins: [react()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    sourcemap: false,
    target: 'es2022',
  },
  worker: { format: 'es' },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
});
