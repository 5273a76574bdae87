// The three colour themes and the style variables each one sets. Palette names are colours of
// the theme's own Rosé Pine variant (from the published palette); hexadecimal values are ours.
import { variantColors } from '@rose-pine/palette';

export const themeIds = ['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'] as const;
export type ThemeId = (typeof themeIds)[number];

export const defaultTheme: ThemeId = 'rose-pine';

export interface ThemeInfo {
  id: ThemeId;
  name: string;
  description: string;
  scheme: 'dark' | 'light';
  variant: keyof typeof variantColors;
}

// In the order the settings dialog lists them.
export const themes: readonly ThemeInfo[] = [
  { id: 'rose-pine', name: 'Main', description: 'Soft pine, muted rose', scheme: 'dark', variant: 'main' },
  { id: 'rose-pine-moon', name: 'Moon', description: 'Deep blue, quiet contrast', scheme: 'dark', variant: 'moon' },
  { id: 'rose-pine-dawn', name: 'Dawn', description: 'Warm paper, clear daylight', scheme: 'light', variant: 'dawn' },
];

export type PaletteRole = keyof (typeof variantColors)['main'];
// A palette role of the theme's variant, or one of our own colours as #rrggbb.
type Colour = PaletteRole | `#${string}`;

export const styleVariables = [
  '--background',
  '--foreground',
  '--card',
  '--popover',
  '--primary',
  '--primary-foreground',
  '--muted-foreground',
  '--accent',
  '--destructive',
  '--warning',
  '--border',
  '--input',
  '--ring',
  '--sidebar',
  '--subtle',
  '--surface-hover',
  '--selection',
] as const;
export type StyleVariable = (typeof styleVariables)[number];

// Columns: Main, Moon, Dawn. `--selection` is the code editor's selection: the popover colour,
// except in Dawn, whose popover equals the current-line colour (surface), so it takes the
// palette's nearest colour that stands out from both.
const table: Record<StyleVariable, [Colour, Colour, Colour]> = {
  '--background': ['base', 'base', 'base'],
  '--foreground': ['text', 'text', 'text'],
  '--card': ['surface', 'surface', 'surface'],
  '--popover': ['overlay', 'overlay', 'surface'],
  '--primary': ['iris', 'iris', '#73578c'],
  '--primary-foreground': ['base', 'base', 'surface'],
  '--muted-foreground': ['#a8a3be', '#ada7c6', '#746b85'],
  '--accent': ['foam', 'foam', 'pine'],
  '--destructive': ['love', 'love', '#b1325c'],
  '--warning': ['gold', 'gold', '#98651b'],
  '--border': ['#343044', '#44405a', '#ded5d0'],
  '--input': ['#403b52', 'highlightHigh', '#bdb2bf'],
  '--ring': ['iris', 'iris', 'iris'],
  '--sidebar': ['#161420', '#1e1c30', 'overlay'],
  '--subtle': ['subtle', '#a09bb7', '#746b85'],
  '--surface-hover': ['#2a273c', 'overlay', '#e9dfd8'],
  '--selection': ['overlay', 'overlay', 'highlightMed'],
};

// One theme's variables, each as #rrggbb.
export function themeVariables(id: ThemeId): Record<StyleVariable, string> {
  const index = themeIds.indexOf(id);
  const theme = themes[index]!;
  const palette = variantColors[theme.variant];
  const out = {} as Record<StyleVariable, string>;
  for (const name of styleVariables) {
    const colour = table[name][index]!;
    out[name] = colour.startsWith('#') ? colour : `#${palette[colour as PaletteRole].hex}`;
  }
  return out;
}

// A colour of a theme's palette, as #rrggbb.
export function paletteColour(id: ThemeId, role: PaletteRole): string {
  const theme = themes[themeIds.indexOf(id)]!;
  return `#${variantColors[theme.variant][role].hex}`;
}

export function isThemeId(value: string): value is ThemeId {
  return (themeIds as readonly string[]).includes(value);
}
