import { describe, expect, it } from 'vitest';
import { themeIds, themeVariables } from '../theme';
import { editorThemeData } from './editorTheme';
import { languageFor } from './languageChoice';

// Registered languages in Monaco's order: its own plain text first, then ours.
const languages = [
  { id: 'plaintext', extensions: ['.txt'] },
  { id: 'typescript', extensions: ['.ts', '.tsx', '.cts', '.mts'] },
  { id: 'javascript', extensions: ['.js', '.es6', '.jsx', '.mjs', '.cjs'] },
  { id: 'json', extensions: ['.json', '.bowerrc', '.jshintrc', '.jscsrc', '.eslintrc', '.babelrc', '.har'] },
  { id: 'markdown', extensions: ['.md', '.markdown'] },
  { id: 'shell', extensions: ['.sh', '.bash'] },
  { id: 'yaml' },
];

describe('languageFor', () => {
  it.each([
    ['src/App.TSX', 'typescript'],
    ['lib/index.mjs', 'javascript'],
    ['config/.eslintrc', 'json'],
    ['README.md', 'markdown'],
    ['scripts/run.bash', 'shell'],
    ['notes.txt', 'plaintext'],
    ['Dockerfile', 'plaintext'],
    ['archive.json.bak', 'plaintext'],
    // A plain suffix test: a name ending in "ts" without a dot is not TypeScript.
    ['cuts', 'plaintext'],
  ])('%s opens as %s', (path, id) => {
    expect(languageFor(path, languages)).toBe(id);
  });
});

describe('editorThemeData', () => {
  it.each(themeIds)('%s: every colour comes from its style variable', (id) => {
    const variables = themeVariables(id) as Record<string, string>;
    const theme = editorThemeData((name) => variables[name]!, id === 'rose-pine-dawn');
    expect(theme.base).toBe(id === 'rose-pine-dawn' ? 'vs' : 'vs-dark');
    expect(theme.inherit).toBe(true);
    expect(theme.rules).toEqual([
      { token: '', foreground: variables['--foreground']!.slice(1) },
      { token: 'delimiter', foreground: variables['--foreground']!.slice(1) },
      { token: 'comment', foreground: variables['--muted-foreground']!.slice(1) },
      { token: 'keyword', foreground: variables['--primary']!.slice(1) },
      { token: 'string', foreground: variables['--accent']!.slice(1) },
      { token: 'number', foreground: variables['--warning']!.slice(1) },
    ]);
    expect(theme.colors).toEqual({
      'editor.background': variables['--background'],
      'editor.foreground': variables['--foreground'],
      'editorLineNumber.activeForeground': variables['--foreground'],
      'editorWidget.foreground': variables['--foreground'],
      'editorLineNumber.foreground': variables['--muted-foreground'],
      'editorCursor.foreground': variables['--primary'],
      'editor.selectionBackground': variables['--selection'],
      'editor.lineHighlightBackground': variables['--card'],
      'editorWidget.background': variables['--card'],
      'editorWidget.border': variables['--border'],
      focusBorder: variables['--ring'],
      'editorBracketHighlight.foreground1': variables['--primary'],
      'editorBracketHighlight.foreground2': variables['--accent'],
      'editorBracketHighlight.foreground3': variables['--warning'],
      'editorBracketHighlight.foreground4': variables['--primary'],
      'editorBracketHighlight.foreground5': variables['--accent'],
      'editorBracketHighlight.foreground6': variables['--warning'],
      'editorBracketHighlight.unexpectedBracket.foreground': variables['--destructive'],
    });
    // A selection on the current line stays visible.
    expect(theme.colors['editor.selectionBackground']).not.toBe(theme.colors['editor.lineHighlightBackground']);
  });
});
