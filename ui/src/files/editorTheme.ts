// The code editor's theme "lumavell", built from the page's style variables of the current theme.
import type { editor } from 'monaco-editor/editor/editor.api';

export const editorThemeName = 'lumavell';

// The value of a style variable, such as "#191724".
export type ReadVariable = (name: string) => string;

// Punctuation takes the text colour: the base themes give it one of their own, which splits
// every line into more spans to draw.
const tokenColours: [token: string, variable: string][] = [
  ['', '--foreground'],
  ['delimiter', '--foreground'],
  ['comment', '--muted-foreground'],
  ['keyword', '--primary'],
  ['string', '--accent'],
  ['number', '--warning'],
];

const editorColours: [colour: string, variable: string][] = [
  ['editor.background', '--background'],
  ['editor.foreground', '--foreground'],
  ['editorLineNumber.activeForeground', '--foreground'],
  ['editorWidget.foreground', '--foreground'],
  ['editorLineNumber.foreground', '--muted-foreground'],
  ['editorCursor.foreground', '--primary'],
  ['editor.selectionBackground', '--selection'],
  ['editor.lineHighlightBackground', '--card'],
  ['editorWidget.background', '--card'],
  ['editorWidget.border', '--border'],
  ['focusBorder', '--ring'],
  // Bracket pairs are coloured by nesting depth; without these they take the base theme's colours.
  ['editorBracketHighlight.foreground1', '--primary'],
  ['editorBracketHighlight.foreground2', '--accent'],
  ['editorBracketHighlight.foreground3', '--warning'],
  ['editorBracketHighlight.foreground4', '--primary'],
  ['editorBracketHighlight.foreground5', '--accent'],
  ['editorBracketHighlight.foreground6', '--warning'],
  ['editorBracketHighlight.unexpectedBracket.foreground', '--destructive'],
];

export function editorThemeData(read: ReadVariable, light: boolean): editor.IStandaloneThemeData {
  return {
    base: light ? 'vs' : 'vs-dark',
    inherit: true,
    rules: tokenColours.map(([token, variable]) => ({ token, foreground: read(variable).replace(/^#/, '') })),
    colors: Object.fromEntries(editorColours.map(([colour, variable]) => [colour, read(variable)])),
  };
}

// The theme of the page's root element as it is now.
export function pageEditorTheme(root: Element = document.documentElement): editor.IStandaloneThemeData {
  const style = getComputedStyle(root);
  return editorThemeData((name) => style.getPropertyValue(name).trim(), root.classList.contains('rose-pine-dawn'));
}
