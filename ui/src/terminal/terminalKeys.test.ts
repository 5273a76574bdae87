import { describe, expect, it } from 'vitest';
import { keyAction } from './terminalKeys';

type Modifiers = { ctrl?: boolean; shift?: boolean; alt?: boolean; meta?: boolean; repeat?: boolean };

const key = (key: string, modifiers: Modifiers = {}, type = 'keydown') => ({
  type,
  key,
  keyCode: key === 'Tab' ? 9 : 0,
  ctrlKey: modifiers.ctrl ?? false,
  shiftKey: modifiers.shift ?? false,
  altKey: modifiers.alt ?? false,
  metaKey: modifiers.meta ?? false,
  repeat: modifiers.repeat ?? false,
});

describe('Ctrl keys', () => {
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

describe('Tab and the key that switches it', () => {
  it.each([
    ['Ctrl+Shift+M switches', key('M', { ctrl: true, shift: true }), false, 'toggleTabFocus'],
    ['and switches back', key('M', { ctrl: true, shift: true }), true, 'toggleTabFocus'],
    ['a held Ctrl+Shift+M switches only once', key('M', { ctrl: true, shift: true, repeat: true }), false, 'withhold'],
    ['Ctrl+M is Enter to the shell', key('m', { ctrl: true }), false, 'emulator'],
    ['Ctrl+Alt+Shift+M goes to the emulator', key('M', { ctrl: true, shift: true, alt: true }), false, 'emulator'],
    ['Tab reaches the shell', key('Tab'), false, 'emulator'],
    ['Shift+Tab reaches the shell', key('Tab', { shift: true }), false, 'emulator'],
    ['Tab moves the focus once switched', key('Tab'), true, 'moveFocus'],
    ['so does Shift+Tab', key('Tab', { shift: true }), true, 'moveFocus'],
    ['also as WebKitGTK names it', { ...key('Unidentified', { shift: true }), keyCode: 9 }, true, 'moveFocus'],
    ['Ctrl+Tab still goes to the emulator', key('Tab', { ctrl: true }), true, 'emulator'],
    ['Escape stays with the shell', key('Escape'), true, 'emulator'],
    ['a Tab key-up goes to the emulator', key('Tab', {}, 'keyup'), true, 'emulator'],
  ])('%s', (_name, event, tabMovesFocus, action) => {
    expect(keyAction(event, false, tabMovesFocus)).toBe(action);
  });
});
