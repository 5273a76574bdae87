// The list floor: the program's changed files as one plain list, every row drawn, in a box of
// the size of the program's list and in its rows' font.
import { nextPaint, sizeFromQuery } from './painted';

interface ListFloor {
  __floorReady?: boolean;
  __render?(rows: [string, string][]): Promise<number>;
}

const host = document.getElementById('list')!;
// The program's rows' font.
host.style.font = sizeFromQuery(host).get('font') ?? '';
const floor = window as unknown as ListFloor;

// The time from the first row made until the frame showing the list was painted.
floor.__render = async (rows) => {
  host.replaceChildren();
  await nextPaint();
  const start = performance.now();
  const list = document.createElement('ul');
  for (const [path, label] of rows) {
    const row = document.createElement('li');
    const name = document.createElement('span');
    name.textContent = path;
    const kind = document.createElement('span');
    kind.textContent = label;
    row.append(name, kind);
    list.append(row);
  }
  host.append(list);
  return (await nextPaint()) - start;
};

floor.__floorReady = true;
