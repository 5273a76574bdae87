// One tab's backend terminal: opening it, its output and exit, and the input typed into it, sent
// one write at a time in typing order. Input typed before the terminal exists waits for it.
import { errorText, fallbackText, terminalApi, type ShellId, type TerminalEvent } from '../ipc';
import { utf8Length } from '../text/utf8Length';

// The backend refuses a write of more UTF-8 bytes than this.
export const writeLimit = 1_048_576;

// Shown for a failed write that gave no text of its own.
export const writeFallback = 'Your input did not reach the terminal. Try again.';

export interface TerminalSize {
  cols: number;
  rows: number;
}

// What the connection needs of its emulator.
export interface ConnectionView {
  // Writes shell output (or one of our own lines) to the emulator.
  write(data: string): void;
  size(): TerminalSize;
  // The tab ended: the shell exited or never started.
  ended(): void;
}

// A dimmed line of our own between the shell's output.
export const noticeLine = (text: string) => `\r\n\x1b[2m${text}\x1b[0m\r\n`;

export function exitText(code: number | null): string {
  return code === null ? 'Process ended.' : `Process ended with exit code ${code}.`;
}

// Takes the leading pieces that fit in one write together; a piece too large for any write goes
// alone, so the backend's refusal names it and the pieces after it still go.
export function takeBatch(pieces: string[], limit = writeLimit): string {
  let bytes = utf8Length(pieces[0]!);
  let count = 1;
  while (count < pieces.length && bytes <= limit) {
    const next = utf8Length(pieces[count]!);
    if (bytes + next > limit) break;
    bytes += next;
    count += 1;
  }
  return pieces.splice(0, count).join('');
}

export class TerminalConnection {
  readonly #view: ConnectionView;
  #id: string | null = null;
  #disposed = false;
  #ended = false;
  #pending: string[] = [];
  #sending = false;

  constructor(view: ConnectionView) {
    this.#view = view;
  }

  get ended(): boolean {
    return this.#ended;
  }

  open(shell: ShellId, projectId: string | null): void {
    const { cols, rows } = this.#view.size();
    terminalApi
      .open(shell, projectId, cols, rows, (event) => this.#receive(event))
      .then(
        ({ id }) => {
          // Closed while it opened: the late terminal goes too.
          if (this.#disposed) {
            terminalApi.close(id).catch(() => {});
            return;
          }
          this.#id = id;
          // The emulator may have been fitted again while the open ran.
          const size = this.#view.size();
          terminalApi.resize(id, size.cols, size.rows).catch(() => {});
          void this.#send();
        },
        (reason: unknown) => {
          if (!this.#disposed) this.#end(errorText(reason, fallbackText.terminal));
        },
      );
  }

  // Typed keys or pasted text from the emulator.
  input(data: string): void {
    if (this.#ended || this.#disposed) return;
    this.#pending.push(data);
    void this.#send();
  }

  // The emulator's new size; nothing is sent before the terminal exists.
  resize(size: TerminalSize): void {
    if (this.#id === null || this.#disposed) return;
    terminalApi.resize(this.#id, size.cols, size.rows).catch(() => {});
  }

  dispose(): void {
    if (this.#disposed) return;
    this.#disposed = true;
    this.#pending = [];
    if (this.#id !== null) terminalApi.close(this.#id).catch(() => {});
  }

  #receive(event: TerminalEvent): void {
    if (this.#disposed) return;
    // Output that arrives after the end is still shown.
    if (event.type === 'output') this.#view.write(event.data);
    else if (event.type === 'exit') this.#end(exitText(event.code));
  }

  #end(text: string): void {
    if (this.#ended) return;
    this.#ended = true;
    this.#pending = [];
    this.#view.write(noticeLine(text));
    this.#view.ended();
  }

  // At most one write in flight; what is typed meanwhile goes in the next one.
  async #send(): Promise<void> {
    const id = this.#id;
    if (this.#sending || id === null) return;
    this.#sending = true;
    try {
      while (this.#pending.length > 0 && !this.#disposed && !this.#ended) {
        const data = takeBatch(this.#pending);
        try {
          await terminalApi.write(id, data);
        } catch (reason) {
          // That text is lost; say so, and keep sending what came after it.
          if (!this.#disposed) this.#view.write(noticeLine(errorText(reason, writeFallback)));
        }
      }
    } finally {
      this.#sending = false;
    }
  }
}
