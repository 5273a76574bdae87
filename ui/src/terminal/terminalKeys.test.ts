import { describe, expect, it } from 'vitest';
import { keyAction } from './terminalKeys';

describe('Ctrl keys', () => {
  const key = (key: string, modifiers: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}, type = 'keydown') => ({
    type,
    key,
    ctrlKey: modifiers.ctrl ?? false,
    shiftKey: modifiers.shift ?? false,
    altKey: modifiers.alt ?? false,
  });
  it.each([
    ['Ctrl+C with a selection copies', key('c', { ctrl: true }), true, 'copy'],
    ['Ctrl+C without one interrupts', key('c', { ctrl: true }), false, 'emulator'],
    ['Ctrl+Shift+C copies even without one', key('C', { ctrl: true, shift: true }), false, 'copy'],
    ['Ctrl+Alt+C goes to the emulator', key('c', { ctrl: true, alt: true }), true, 'emulator'],
    ['Ctrl+V pastes', key('v', { ctrl: true }), false, 'paste'],
    ['Ctrl+Shift+V pastes', key('V', { ctrl: true, shift: true }), false, 'paste'],
    ['a plain c goes to the emulator', key('c'), true, 'emulator'],
    ['other Ctrl keys go to the emulator', key('d', { ctrl: true }), false, 'emulator'],
    ['key-ups go to the emulator', key('c', { ctrl: true }, 'keyup'), true, 'emulator'],
  ])('%s', (_name, event, selection, action) => {
    expect(keyAction(event, selection)).toBe(action);
  });
});
