// The style sheet of the themes: one class selector per theme, Main's values also on the root so
// the page shows Main when no class is set. Plain class selectors, so an element inside the page
// can carry another theme's class and show that theme.
import { themes, themeVariables } from './themes.ts';

export function themeSheet(): string {
  const rules = themes.map((theme) => {
    const variables = Object.entries(themeVariables(theme.id))
      .map(([name, value]) => `  ${name}: ${value};`)
      .join('\n');
    const selector = theme.id === 'rose-pine' ? `:root,\n.${theme.id}` : `.${theme.id}`;
    return `${selector} {\n${variables}\n  color-scheme: ${theme.scheme};\n}`;
  });
  return `${rules.join('\n\n')}\n`;
}
