// When a dialog closes: focus the given element instead of the one focused before it opened
// (which may be gone, such as the entry of a closed menu).
export function focusBack(event: Event, target: (() => HTMLElement | null) | undefined): void {
  const element = target?.();
  if (!element || !element.isConnected) return;
  event.preventDefault();
  element.focus();
}
