import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';
import { monacoWorkerClientOnly } from './src/files/monacoWorkerClient.ts';
import { themeSheet } from './src/theme/themeSheet.ts';

// The themes' style sheet, written from the palette package at build time.
function themesPlugin(): Plugin {
  const id = 'virtual:themes.css';
  const resolved = '\0lumavell-themes.css';
  return {
    name: 'lumavell-themes',
    resolveId: (source) => (source === id ? resolved : null),
    load: (module) => (module === resolved ? themeSheet() : null),
  };
}

// A worker has no document: the Markdown parser's reader of named character references takes its
// plain build there, not the one for pages that decodes through an element.
function workerBuilds(): Plugin {
  const plain = fileURLToPath(new URL('./node_modules/decode-named-character-reference/index.js', import.meta.url));
  return {
    name: 'lumavell-worker-builds',
    enforce: 'pre',
    resolveId: (source) => (source === 'decode-named-character-reference' ? plain : null),
  };
}

// Modules by the chunk they belong to; everything else stays where the bundler puts it (the
// main chunk, or the lazily loaded view that imports it).
const chunkGroups: { name: string; test: RegExp }[] = [
  { name: 'react', test: /node_modules[\\/](react|react-dom|scheduler|zustand)[\\/]|src[\\/]platform[\\/]/ },
  {
    name: 'ipc',
    test: /node_modules[\\/](@radix-ui|lucide-react|clsx|tailwind-merge|class-variance-authority|@floating-ui|react-remove-scroll|react-remove-scroll-bar|react-style-singleton|use-callback-ref|use-sidecar|aria-hidden|get-nonce|tslib)[\\/]|src[\\/]controls[\\/]|src[\\/]ipc[\\/](index|records|errorText|workspaceApi|skillsApi)\.ts/,
  },
  { name: 'projectStore', test: /src[\\/]ipc[\\/]projectApi\.ts|src[\\/]files[\\/]filesStore\.ts/ },
];

// The program embeds the build output; every file is served from the program's own origin, and
// the page may hold no inline script.
export default defineConfig({
  base: '/',
  plugins: [react(), themesPlugin(), monacoWorkerClientOnly()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    sourcemap: false,
    target: 'es2022',
    rolldownOptions: {
      output: {
        codeSplitting: { groups: chunkGroups.map((group, index) => ({ ...group, priority: chunkGroups.length - index })) },
      },
    },
  },
  worker: { format: 'es', plugins: () => [workerBuilds()] },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
});
