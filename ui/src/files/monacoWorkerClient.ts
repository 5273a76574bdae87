// Monaco's language services reach their workers through one client module, which also imports
// every editor feature Monaco has. Loaded with the JSON service, after the first editor, those
// features would join every later editor without the services some of them need. This build
// step keeps only the client's own imports, so editors have the features monacoSetup chooses.
import type { Plugin } from 'vite';

const workerClient = /monaco-editor[\\/]esm[\\/]vs[\\/]internal[\\/]common[\\/]workers\.js$/;
// An import for its side effects only: a feature, or a style sheet.
const featureImport = /^import '[^']+';\r?\n/gm;

export function monacoWorkerClientOnly(): Plugin {
  return {
    name: 'lumavell-monaco-worker-client',
    transform(code, id) {
      if (!workerClient.test(id)) return null;
      const kept = code.replace(featureImport, '');
      // A Monaco release that changed the module would otherwise bring the whole feature set back.
      if (kept === code) this.error(`no feature imports found in ${id}`);
      return { code: kept, map: null };
    },
  };
}
