// The welcome screen's greeting: a pair of lines for the local hour, with a few extras for the
// weekend, Friday afternoons and Monday mornings.

export interface Greeting {
  first: string;
  second: string;
}

const pair = (first: string, second: string): Greeting => ({ first, second });

// One row per hour band; a row applies to the first band whose limit exceeds the hour (0-23).
export const greetingTable: readonly { limit: number; greetings: readonly Greeting[] }[] = [
  {
    limit: 5,
    greetings: [
      pair('Night owl hours.', 'The bugs are asleep. Mostly.'),
      pair('Still up?', "Let's make it count."),
      pair('Burning the midnight oil.', "We'll keep the lights on."),
      pair("It's late and you're building.", 'Respect.'),
      pair('The quiet hours.', 'Best time to think.'),
    ],
  },
  {
    limit: 9,
    greetings: [
      pair('Early start.', 'Coffee first, then code.'),
      pair('Up with the sun.', 'What are we shipping?'),
      pair('The day is still quiet.', 'Good time to think.'),
    ],
  },
  {
    limit: 12,
    greetings: [pair('Good morning.', 'What are we building?'), pair('Fresh morning.', 'Where do we begin?'), pair('Morning.', 'Pick up where you left off.')],
  },
  {
    limit: 17,
    greetings: [
      pair('Good afternoon.', 'Keep the momentum going.'),
      pair('Afternoon focus.', 'One problem at a time.'),
      pair('Halfway through the day.', 'Plenty left to build.'),
    ],
  },
  {
    limit: 22,
    greetings: [
      pair('Good evening.', 'Winding down or digging in?'),
      pair('Evening session.', "Let's finish something."),
      pair('The day is winding down.', 'One more thing?'),
    ],
  },
  {
    limit: 24,
    greetings: [pair('Late session.', 'Keep it focused.'), pair('Night shift.', 'Quiet hours, clear head.'), pair('Almost midnight.', 'One last push?')],
  },
];

// Extra pairs by weekday and hour (local time; Sunday is day 0).
export const weekdayGreetings: readonly { applies(day: number, hour: number): boolean; greetings: readonly Greeting[] }[] = [
  {
    applies: (day, hour) => (day === 0 || day === 6) && hour >= 9 && hour <= 21,
    greetings: [pair('Weekend project?', 'The best ones start here.'), pair('Building on a weekend.', "That's dedication.")],
  },
  {
    applies: (day, hour) => day === 5 && hour >= 15,
    greetings: [pair("It's Friday.", 'Ship it, or save it for Monday?')],
  },
  {
    applies: (day, hour) => day === 1 && hour >= 5 && hour <= 11,
    greetings: [pair('Monday again.', "Let's ease into it.")],
  },
];

// Every pair that may be shown at this local time.
export function greetingCandidates(date: Date): Greeting[] {
  const hour = date.getHours();
  const day = date.getDay();
  const band = greetingTable.find((row) => hour < row.limit) ?? greetingTable[greetingTable.length - 1]!;
  const extras = weekdayGreetings.filter((row) => row.applies(day, hour)).flatMap((row) => row.greetings);
  return [...band.greetings, ...extras];
}

// One pair for now, never repeating the previous pair's first line while another candidate exists.
export function pickGreeting(date: Date = new Date(), random: () => number = Math.random, previous?: Greeting): Greeting {
  let candidates = greetingCandidates(date);
  if (candidates.length > 1 && previous) {
    const fresh = candidates.filter((greeting) => greeting.first !== previous.first);
    if (fresh.length > 0) candidates = fresh;
  }
  const index = Math.min(Math.floor(random() * candidates.length), candidates.length - 1);
  return candidates[index]!;
}
