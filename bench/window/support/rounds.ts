// What the page and window benchmarks share to compare a figure with its floor: runs of the two
// alternate, the program's then the floor's, so that a busy machine slows both alike; each round's
// pair is printed beside its ratio, and the figure is the median of the rounds' ratios.

export interface Round {
  program: number;
  floor: number;
}

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

// Four significant digits, or one decimal from 1,000 up.
const shown = (value: number) => (Math.abs(value) >= 1000 ? value.toFixed(1) : value.toPrecision(4));

// `rounds` rounds of one program run and one floor run, after `warmUp` rounds that are not kept.
export async function alternate(rounds: number, program: () => Promise<number>, floor: () => Promise<number>, warmUp = 0): Promise<Round[]> {
  const kept: Round[] = [];
  for (let round = 0; round < warmUp + rounds; round += 1) {
    const ours = await program();
    const theirs = await floor();
    if (round >= warmUp) kept.push({ program: ours, floor: theirs });
  }
  return kept;
}

export interface Comparison {
  title: string;
  program: string;
  floor: string;
  unit: string;
  // The highest median ratio allowed; none when the ratio is only shown.
  allowed?: number;
  notes?: string[];
}

// Prints each round's pair and ratio, then the medians; answers the median of the rounds' ratios.
export function report(comparison: Comparison, rounds: Round[]): number {
  const program = `${comparison.program} (${comparison.unit})`;
  const floor = `${comparison.floor} (${comparison.unit})`;
  const ratios = rounds.map((round) => round.program / round.floor);
  const ratio = median(ratios);
  const row = (label: string, ours: number, theirs: number, ratio: number) =>
    `  ${label.padEnd(10)} ${shown(ours).padStart(program.length)}  ${shown(theirs).padStart(floor.length)}  ${ratio.toFixed(2).padStart(6)}x`;
  const verdict =
    comparison.allowed === undefined
      ? "(median of the rounds' ratios; shown, not held to a limit)"
      : `(median of the rounds' ratios; allowed ${comparison.allowed}x)${ratio > comparison.allowed ? '  TOO SLOW' : ''}`;
  console.log(
    [
      comparison.title,
      `  ${''.padEnd(10)} ${program}  ${floor}   ratio`,
      ...rounds.map((round, index) => row(`round ${index + 1}`, round.program, round.floor, ratios[index]!)),
      `${row('median', median(rounds.map((round) => round.program)), median(rounds.map((round) => round.floor)), ratio)}   ${verdict}`,
      ...(comparison.notes ?? []).map((note) => `  ${note}`),
    ].join('\n'),
  );
  return ratio;
}
