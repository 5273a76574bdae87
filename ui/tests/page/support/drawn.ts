// How much of a long text the page has drawn, and whether a part of it can be seen.
import type { Locator } from 'playwright-core';
import { until } from './app';

// The elements and characters inside `region`.
export function drawnSize(region: Locator): Promise<{ elements: number; characters: number }> {
  return region.evaluate((element) => ({ elements: element.querySelectorAll('*').length, characters: element.textContent?.length ?? 0 }));
}

// Whether `part` lies wholly inside the visible box of its scrolling `region`.
export async function seenIn(part: Locator, region: Locator): Promise<boolean> {
  const scroller = await region.elementHandle();
  return part.evaluate((element, scroller) => {
    const box = element.getBoundingClientRect();
    const view = scroller.getBoundingClientRect();
    return box.height > 0 && box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5;
  }, scroller);
}

// Focuses `region` and presses End until `part` is drawn and seen there, as a user would.
export async function scrollToEnd(region: Locator, part: Locator): Promise<void> {
  await region.focus();
  await until('the end in view', async () => {
    if ((await part.count()) === 1 && (await seenIn(part, region))) return true;
    await region.press('End');
    return false;
  });
}

// The text the page puts on the clipboard when the user copies with the keyboard.
export async function copied(region: Locator): Promise<string> {
  const page = region.page();
  await page.evaluate(() => {
    const w = window as unknown as { __copied?: string };
    delete w.__copied;
    window.addEventListener('copy', (event) => (w.__copied = event.clipboardData?.getData('text/plain') ?? ''), { once: true });
  });
  await region.press('ControlOrMeta+c');
  return page.evaluate(() => (window as unknown as { __copied?: string }).__copied ?? '');
}
