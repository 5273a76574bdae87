// A per-call channel: the backend streams messages on it while its command runs. Messages reach
// the handler one at a time in the order the backend sent them. Never reuse a channel.
import { bridge, type BridgeChannel } from './bridge';

export class Channel<T> {
  readonly #inner: BridgeChannel | null;
  #handler: ((message: T) => void) | null = null;

  constructor(onmessage?: (message: T) => void) {
    const ipc = bridge();
    this.#inner = ipc ? new ipc.Channel() : null;
    if (onmessage) this.onmessage = onmessage;
  }

  get id(): number {
    return this.#inner ? this.#inner.id : -1;
  }

  get onmessage(): ((message: T) => void) | null {
    return this.#handler;
  }

  set onmessage(handler: ((message: T) => void) | null) {
    this.#handler = handler;
    if (this.#inner) this.#inner.onmessage = handler as ((message: unknown) => void) | null;
  }

  toJSON(): { $channel: number } {
    return { $channel: this.id };
  }
}
