// One tab's xterm.js emulator, fitted to its element within the sizes the backend accepts, wired
// to the tab's backend terminal.
import { FitAddon } from '@xterm/addon-fit';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { Terminal, type ILinkHandler, type ITheme } from '@xterm/xterm';
import { isOpenableLink, openInBrowser, type ShellId } from '../ipc';
import { CountClamp } from './countClamp';
import { guardRepeats } from './repeatGuard';
import { guardStrayCompositions } from './strayComposition';
import { TerminalConnection, type TerminalSize } from './terminalConnection';
import { keyAction } from './terminalKeys';

// The backend's console sizes, bounds included.
export const sizeLimits = { cols: { min: 2, max: 1000 }, rows: { min: 2, max: 500 } } as const;

const clamp = (value: number, { min, max }: { min: number; max: number }) => Math.min(max, Math.max(min, value));

export function withinLimits(size: TerminalSize): TerminalSize {
  return { cols: clamp(size.cols, sizeLimits.cols), rows: clamp(size.rows, sizeLimits.rows) };
}

// No screen is wider or taller.
const widest = Math.max(sizeLimits.cols.max, sizeLimits.rows.max);

const fallbackFont = "'DejaVu Sans Mono', 'Noto Sans Mono', 'Liberation Mono', monospace";

// The page's monospace faces.
function monoFont(): string {
  return getComputedStyle(document.documentElement).getPropertyValue('--font-mono').trim() || fallbackFont;
}

// Hyperlinks the shell prints open in the system browser, and nowhere else.
const linkHandler: ILinkHandler = {
  activate(event, uri) {
    event.preventDefault();
    if (isOpenableLink(uri)) openInBrowser(uri).catch(() => {});
  },
};

export interface EmulatorOptions {
  shell: ShellId;
  projectId: string | null;
  theme: ITheme;
  ended(): void;
  // The id of the text that tells the terminal's keys.
  describedBy: string;
  // Whether Tab moves the focus instead of reaching the shell, and the switch between the two.
  tabMovesFocus(): boolean;
  toggleTabFocus(): void;
}

export class Emulator {
  readonly #element: HTMLElement;
  readonly #term: Terminal;
  readonly #fit = new FitAddon();
  readonly #connection: TerminalConnection;
  readonly #observer: ResizeObserver;
  readonly #subscriptions: { dispose(): void }[];
  readonly #options: EmulatorOptions;

  constructor(element: HTMLElement, options: EmulatorOptions) {
    this.#element = element;
    this.#options = options;
    const term = new Terminal({
      cursorBlink: true,
      fontFamily: monoFont(),
      fontSize: 13,
      scrollback: 5000,
      theme: options.theme,
      linkHandler,
      // For the Unicode 11 widths.
      allowProposedApi: true,
    });
    this.#term = term;
    term.loadAddon(this.#fit);
    // Emoji and other wide characters take two cells, as programs count them.
    term.loadAddon(new Unicode11Addon());
    term.unicode.activeVersion = '11';
    term.open(element);
    const textarea = term.textarea!;
    textarea.setAttribute('aria-describedby', options.describedBy);
    this.fit();

    const counts = new CountClamp({ screen: term, widest });
    this.#connection = new TerminalConnection({
      write: (data) => term.write(counts.filter(data)),
      size: () => ({ cols: term.cols, rows: term.rows }),
      ended: options.ended,
    });
    term.attachCustomKeyEventHandler((event) => this.#key(event));
    this.#subscriptions = [
      guardRepeats(term),
      guardStrayCompositions(element, textarea, (text) => term.input(text)),
      term.onData((data) => this.#connection.input(data)),
      term.onResize((size) => this.#connection.resize(size)),
    ];
    this.#connection.open(options.shell, options.projectId);

    this.#observer = new ResizeObserver(() => this.fit());
    this.#observer.observe(element);
  }

  // Fits the emulator to its element while the element is displayed; a hidden one keeps its size.
  fit(): void {
    if (this.#element.offsetParent === null) return;
    const proposed = this.#fit.proposeDimensions();
    if (!proposed || Number.isNaN(proposed.cols) || Number.isNaN(proposed.rows)) return;
    const size = withinLimits(proposed);
    if (size.cols === proposed.cols && size.rows === proposed.rows) this.#fit.fit();
    else if (size.cols !== this.#term.cols || size.rows !== this.#term.rows) this.#term.resize(size.cols, size.rows);
  }

  activate(): void {
    this.fit();
    this.#term.focus();
  }

  setTheme(theme: ITheme): void {
    this.#term.options.theme = theme;
  }

  dispose(): void {
    this.#observer.disconnect();
    for (const subscription of this.#subscriptions) subscription.dispose();
    this.#connection.dispose();
    this.#term.dispose();
  }

  #key(event: KeyboardEvent): boolean {
    const action = keyAction(event, this.#term.hasSelection(), this.#options.tabMovesFocus());
    if (action === 'emulator') return true;
    if (action === 'toggleTabFocus') {
      event.preventDefault();
      this.#options.toggleTabFocus();
    }
    if (action === 'copy') {
      // No native copy either: it would copy the emulator's (now empty) selection.
      event.preventDefault();
      const text = this.#term.getSelection();
      // Nothing selected leaves the clipboard as it was.
      if (text !== '') navigator.clipboard?.writeText(text).catch(() => {});
      this.#term.clearSelection();
    }
    // Withheld from the emulator: a paste or a move of the focus is the webview's own.
    return false;
  }
}
