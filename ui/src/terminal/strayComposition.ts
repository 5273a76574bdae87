// WebKitGTK ends a composition it never started when its input method commits a character at
// once (an emoji, a character of another layout): an insertFromComposition input, then
// compositionend, with no compositionstart before them. xterm.js then sends its hidden textarea
// from the last composition's start, which the textarea has kept since the last Enter, so text
// typed earlier goes to the shell again; and the key that brought the character (key code 229)
// sends whatever it then finds changed in the textarea, once more. Such a composition is taken
// here instead, before the emulator sees it: its text goes out once, and the textarea is put back
// exactly as it was before it (WebKit keeps a space typed last as a no-break space until the next
// character), so neither of the emulator's ways finds anything new.
import type { IDisposable } from '@xterm/xterm';

export function guardStrayCompositions(container: HTMLElement, textarea: HTMLTextAreaElement, send: (text: string) => void): IDisposable {
  let composing = false;
  // The textarea before a committed text that no composition began, and that text.
  let before: string | null = null;
  let committed = '';

  const start = () => {
    composing = true;
  };
  // A committed text comes after its key, if it has one.
  const key = () => {
    before = null;
  };
  const beforeInput = (event: Event) => {
    const input = event as InputEvent;
    if (composing || input.target !== textarea || input.inputType !== 'insertFromComposition') return;
    before = textarea.value;
    committed = input.data ?? '';
  };
  const end = (event: Event) => {
    if (event.target !== textarea) return;
    if (composing) {
      composing = false;
      return;
    }
    event.stopPropagation();
    const text = (event as CompositionEvent).data || (before !== null ? committed : '');
    if (before !== null) textarea.value = before;
    before = null;
    if (text !== '') send(text);
  };

  // Capturing on the container runs before the emulator's own listeners on the textarea.
  container.addEventListener('compositionstart', start, true);
  container.addEventListener('keydown', key, true);
  container.addEventListener('beforeinput', beforeInput, true);
  container.addEventListener('compositionend', end, true);
  return {
    dispose() {
      container.removeEventListener('compositionstart', start, true);
      container.removeEventListener('keydown', key, true);
      container.removeEventListener('beforeinput', beforeInput, true);
      container.removeEventListener('compositionend', end, true);
    },
  };
}
