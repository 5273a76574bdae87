// The emulator's colours for each theme, from the theme's own Rosé Pine variant.
import type { ITheme } from '@xterm/xterm';
import { paletteColour, themeIds, type PaletteRole, type ThemeId } from '../theme';

const roles = ['base', 'surface', 'overlay', 'muted', 'text', 'love', 'gold', 'rose', 'pine', 'foam', 'iris', 'highlight'] as const;
export type TerminalRole = (typeof roles)[number];
export type TerminalPalette = Record<TerminalRole, string>;

// `highlight` is the palette's medium highlight.
const source = (role: TerminalRole): PaletteRole => (role === 'highlight' ? 'highlightMed' : role);

export const terminalPalettes: Record<ThemeId, TerminalPalette> = Object.fromEntries(
  themeIds.map((id) => [id, Object.fromEntries(roles.map((role) => [role, paletteColour(id, source(role))]))]),
) as Record<ThemeId, TerminalPalette>;

// The bright colours equal the plain ones, except bright black.
export function terminalTheme(id: ThemeId): ITheme {
  const p = terminalPalettes[id];
  const colours = { red: p.love, green: p.pine, yellow: p.gold, blue: p.foam, magenta: p.iris, cyan: p.rose, white: p.text };
  return {
    background: p.base,
    foreground: p.text,
    cursor: p.text,
    cursorAccent: p.base,
    selectionBackground: p.highlight,
    black: p.overlay,
    ...colours,
    brightBlack: p.muted,
    brightRed: colours.red,
    brightGreen: colours.green,
    brightYellow: colours.yellow,
    brightBlue: colours.blue,
    brightMagenta: colours.magenta,
    brightCyan: colours.cyan,
    brightWhite: colours.white,
  };
}
