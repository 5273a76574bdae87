import { themeIds } from './themes';

// Puts exactly one theme class on the page's root element.
export function applyTheme(id: string, root: Element = document.documentElement): void {
  root.classList.remove(...themeIds);
  root.classList.add(id);
}
