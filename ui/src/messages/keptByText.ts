// What was made from a text, kept for the next time the same text is drawn: at most `entries`
// texts holding at most `characters` characters in all; the least recently used go first.
export class KeptByText<V> {
  readonly #kept = new Map<string, V>();
  #characters = 0;

  constructor(
    private readonly entries: number,
    private readonly characters: number,
  ) {}

  get(text: string): V | undefined {
    const value = this.#kept.get(text);
    if (value === undefined) return undefined;
    // Used again: it moves to the end, the last to go.
    this.#kept.delete(text);
    this.#kept.set(text, value);
    return value;
  }

  has(text: string): boolean {
    return this.#kept.has(text);
  }

  set(text: string, value: V): void {
    if (text.length > this.characters) return;
    if (this.#kept.delete(text)) this.#characters -= text.length;
    this.#kept.set(text, value);
    this.#characters += text.length;
    for (const oldest of this.#kept.keys()) {
      if (this.#kept.size <= this.entries && this.#characters <= this.characters) break;
      this.#kept.delete(oldest);
      this.#characters -= oldest.length;
    }
  }
}
