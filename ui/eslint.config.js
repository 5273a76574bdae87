// Lint rules for the page, its tests and its scripts: TypeScript's recommended type-aware rules
// and the React hooks rules. Formatting is Prettier's (see .prettierrc.json).
import js from '@eslint/js';
import { defineConfig, globalIgnores } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig([
  globalIgnores(['dist/', 'node_modules/']),
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, tseslint.configs.recommendedTypeChecked, reactHooks.configs.flat.recommended],
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
      parserOptions: {
        projectService: {
          // Tests and configs outside the type check's files are read with its settings.
          allowDefaultProject: ['bridge/*.test.ts', 'vitest.window.config.ts'],
          defaultProject: 'tsconfig.json',
        },
        tsconfigRootDir: import.meta.dirname,
      },
    },
    rules: {
      // Props and store actions are declared in method shorthand and never use `this`.
      '@typescript-eslint/unbound-method': 'off',
      // Indexed reads carry `!` as they would under noUncheckedIndexedAccess.
      '@typescript-eslint/no-unnecessary-type-assertion': 'off',
      // The page is not built with the React Compiler; these rules judge code written for it.
      'react-hooks/refs': 'off',
      'react-hooks/immutability': 'off',
      'react-hooks/globals': 'off',
      'react-hooks/set-state-in-effect': 'off',
      'react-hooks/preserve-manual-memoization': 'off',
      'react-hooks/incompatible-library': 'off',
    },
  },
  {
    files: ['**/*.test.{ts,tsx}', 'tests/**/*.ts', 'bridge/*.test.ts'],
    rules: {
      // Tests reach untyped values on purpose: page, realm and driver globals, `expect.any` matchers.
      '@typescript-eslint/no-explicit-any': 'off',
      '@typescript-eslint/no-unsafe-argument': 'off',
      '@typescript-eslint/no-unsafe-assignment': 'off',
      '@typescript-eslint/no-unsafe-call': 'off',
      '@typescript-eslint/no-unsafe-member-access': 'off',
      '@typescript-eslint/no-unsafe-return': 'off',
      // The backend rejects with plain strings, and the tests' stand-ins do the same.
      '@typescript-eslint/prefer-promise-reject-errors': 'off',
      '@typescript-eslint/only-throw-error': 'off',
    },
  },
  {
    files: ['tests/window/**/*.ts'],
    rules: {
      // The driver runs only async functions in the page, awaiting in them or not.
      '@typescript-eslint/require-await': 'off',
    },
  },
  {
    // The bridge and the fake backend are plain scripts run in the page.
    files: ['bridge/*.js', 'tests/support/*.js'],
    extends: [js.configs.recommended],
    languageOptions: { sourceType: 'script', globals: globals.browser },
  },
  {
    files: ['tests/support/*.js'],
    rules: {
      // The fake backend refuses names with control characters, as the backend does.
      'no-control-regex': 'off',
    },
  },
  {
    files: ['eslint.config.js'],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.node },
  },
]);
