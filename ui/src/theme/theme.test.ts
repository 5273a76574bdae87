// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { applyTheme, paletteColour, styleVariables, themeIds, themes, themeVariables, type ThemeId } from './index';
import { themeSheet } from './themeSheet';

describe('theme variables', () => {
  it.each(themeIds)('%s sets every variable as #rrggbb', (id) => {
    const variables = themeVariables(id);
    expect(Object.keys(variables)).toEqual([...styleVariables]);
    for (const value of Object.values(variables)) expect(value).toMatch(/^#[0-9a-f]{6}$/);
  });

  // Palette roles resolve to the variant's own colours.
  it.each<[ThemeId, string, string]>([
    ['rose-pine', '--background', '#191724'],
    ['rose-pine-moon', '--background', '#232136'],
    ['rose-pine-dawn', '--background', '#faf4ed'],
    ['rose-pine-moon', '--input', '#56526e'],
    ['rose-pine-dawn', '--accent', '#286983'],
    ['rose-pine-dawn', '--ring', '#907aa9'],
    ['rose-pine-dawn', '--sidebar', '#f2e9e1'],
    ['rose-pine-dawn', '--primary', '#73578c'],
  ])('%s %s is %s', (id, name, value) => {
    expect(themeVariables(id)[name as keyof ReturnType<typeof themeVariables>]).toBe(value);
  });

  it.each(themeIds)('%s: the selection differs from the current line and the background', (id) => {
    const variables = themeVariables(id);
    expect(variables['--selection']).not.toBe(variables['--card']);
    expect(variables['--selection']).not.toBe(variables['--background']);
  });

  it('lists the themes in the settings order with their schemes', () => {
    expect(themes.map((theme) => [theme.id, theme.name, theme.scheme])).toEqual([
      ['rose-pine', 'Main', 'dark'],
      ['rose-pine-moon', 'Moon', 'dark'],
      ['rose-pine-dawn', 'Dawn', 'light'],
    ]);
    expect(paletteColour('rose-pine-dawn', 'love')).toBe('#b4637a');
  });

  it('writes plain class selectors, Main also on the root', () => {
    const sheet = themeSheet();
    expect(sheet).toMatch(/^:root,\n\.rose-pine \{/);
    expect(sheet).toContain('\n.rose-pine-moon {\n');
    expect(sheet).toContain('\n.rose-pine-dawn {\n');
    expect(sheet).toContain('color-scheme: light;');
  });
});

describe('applyTheme', () => {
  it.each<[string[], ThemeId]>([
    [['rose-pine'], 'rose-pine-moon'],
    [['rose-pine', 'rose-pine-dawn', 'other'], 'rose-pine-dawn'],
    [[], 'rose-pine'],
  ])('from %j to %s leaves exactly that theme class', (before, id) => {
    const root = document.createElement('html');
    root.className = before.join(' ');
    applyTheme(id, root);
    expect([...root.classList].filter((name) => (themeIds as readonly string[]).includes(name))).toEqual([id]);
    expect(root.classList.contains('other')).toBe(before.includes('other'));
  });
});
