import { describe, expect, it } from 'vitest';
import { paletteColour, themeIds } from '../theme';
import { terminalPalettes, terminalTheme } from './terminalTheme';

describe('emulator colours', () => {
  it.each(themeIds)('%s maps the palette roles', (id) => {
    const theme = terminalTheme(id);
    const role = (name: Parameters<typeof paletteColour>[1]) => paletteColour(id, name);
    expect(theme).toMatchObject({
      background: role('base'),
      foreground: role('text'),
      cursor: role('text'),
      cursorAccent: role('base'),
      selectionBackground: role('highlightMed'),
      black: role('overlay'),
      red: role('love'),
      green: role('pine'),
      yellow: role('gold'),
      blue: role('foam'),
      magenta: role('iris'),
      cyan: role('rose'),
      white: role('text'),
      brightBlack: role('muted'),
    });
    for (const colour of ['Red', 'Green', 'Yellow', 'Blue', 'Magenta', 'Cyan', 'White'] as const)
      expect(theme[`bright${colour}`]).toBe(theme[colour.toLowerCase() as Lowercase<typeof colour>]);
  });

  it('takes each theme from its own variant', () => {
    expect(terminalPalettes['rose-pine'].base).toBe('#191724');
    expect(terminalPalettes['rose-pine-moon'].base).toBe('#232136');
    expect(terminalPalettes['rose-pine-dawn'].base).toBe('#faf4ed');
  });
});
