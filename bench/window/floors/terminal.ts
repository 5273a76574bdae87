// The terminal floor: a bare xterm.js terminal of the program's terminal's size, font and
// scrollback, fed the bytes the program's terminal receives, in pieces as the backend reads them.
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { nextPaint } from './painted';

interface TerminalFloor {
  __floorReady?: boolean;
  __load?(url: string, piece: number): Promise<number>;
  __feed?(): Promise<{ drained: number; painted: number }>;
}

const query = new URLSearchParams(location.search);
const term = new Terminal({
  cols: Number(query.get('cols') ?? 80),
  rows: Number(query.get('rows') ?? 24),
  fontFamily: query.get('font') ?? 'monospace',
  fontSize: 13,
  scrollback: 5000,
});
term.open(document.getElementById('terminal')!);

let pieces: string[] = [];
const floor = window as unknown as TerminalFloor;

floor.__load = async (url, piece) => {
  const text = await (await fetch(url)).text();
  pieces = [];
  for (let at = 0; at < text.length; at += piece) pieces.push(text.slice(at, at + piece));
  return text.length;
};

// All pieces written at once; the times until the last write's callback ran and until the frame
// after it was painted.
floor.__feed = () =>
  new Promise((resolve) => {
    const start = performance.now();
    const last = pieces.length - 1;
    pieces.forEach((piece, index) =>
      term.write(
        piece,
        index === last
          ? () => {
              const drained = performance.now() - start;
              void nextPaint().then((at) => resolve({ drained, painted: at - start }));
            }
          : undefined,
      ),
    );
  });

floor.__floorReady = true;
