// A conversation's rows loaded again, with every row that did not change kept as the object
// already held (and the held list itself when nothing changed), so that reloading the rows after
// a reply draws only the rows that changed.
import type { Message } from '../ipc';

function sameRow(held: Message, loaded: Message): boolean {
  const keys = Object.keys(loaded) as (keyof Message)[];
  if (keys.length !== Object.keys(held).length) return false;
  return keys.every((key) => (key === 'blocks' ? JSON.stringify(held.blocks) === JSON.stringify(loaded.blocks) : held[key] === loaded[key]));
}

export function keptRows(held: readonly Message[], loaded: Message[]): Message[] {
  const byId = new Map(held.map((row) => [row.id, row]));
  let unchanged = held.length === loaded.length;
  const rows = loaded.map((row, index) => {
    const previous = byId.get(row.id);
    const kept = previous !== undefined && sameRow(previous, row) ? previous : row;
    if (kept !== held[index]) unchanged = false;
    return kept;
  });
  return unchanged ? (held as Message[]) : rows;
}
