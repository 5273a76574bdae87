import { describe, expect, it } from 'vitest';
import { greetingCandidates, pickGreeting } from './greetings';

// Local dates: 2026-12-18 is a Friday, 2026-12-19 a Saturday, 2026-12-21 a Monday.
const at = (day: number, hour: number, minute = 0) => new Date(2026, 11, day, hour, minute);
const firsts = (date: Date) => greetingCandidates(date).map((greeting) => greeting.first);

describe('greeting candidates', () => {
  it.each([
    [
      '00:00 Thursday, the night band',
      at(17, 0),
      ['Night owl hours.', 'Still up?', 'Burning the midnight oil.', "It's late and you're building.", 'The quiet hours.'],
    ],
    [
      '4:59 Thursday, still the night band',
      at(17, 4, 59),
      ['Night owl hours.', 'Still up?', 'Burning the midnight oil.', "It's late and you're building.", 'The quiet hours.'],
    ],
    ['5:00 Thursday, the early band', at(17, 5), ['Early start.', 'Up with the sun.', 'The day is still quiet.']],
    ['11:59 Thursday, the morning band', at(17, 11, 59), ['Good morning.', 'Fresh morning.', 'Morning.']],
    ['12:00 Thursday, the afternoon band', at(17, 12), ['Good afternoon.', 'Afternoon focus.', 'Halfway through the day.']],
    ['14:59 Friday, no Friday pair yet', at(18, 14, 59), ['Good afternoon.', 'Afternoon focus.', 'Halfway through the day.']],
    ['15:00 Friday, the Friday pair', at(18, 15), ['Good afternoon.', 'Afternoon focus.', 'Halfway through the day.', "It's Friday."]],
    ['22:30 Friday, the late band and the Friday pair', at(18, 22, 30), ['Late session.', 'Night shift.', 'Almost midnight.', "It's Friday."]],
    ['8:59 Saturday, no weekend pairs yet', at(19, 8, 59), ['Early start.', 'Up with the sun.', 'The day is still quiet.']],
    ['10:00 Saturday, the weekend pairs', at(19, 10), ['Good morning.', 'Fresh morning.', 'Morning.', 'Weekend project?', 'Building on a weekend.']],
    [
      '21:59 Sunday, still the weekend',
      at(20, 21, 59),
      ['Good evening.', 'Evening session.', 'The day is winding down.', 'Weekend project?', 'Building on a weekend.'],
    ],
    ['22:00 Sunday, the weekend is over', at(20, 22), ['Late session.', 'Night shift.', 'Almost midnight.']],
    [
      '4:59 Monday, not Monday morning yet',
      at(21, 4, 59),
      ['Night owl hours.', 'Still up?', 'Burning the midnight oil.', "It's late and you're building.", 'The quiet hours.'],
    ],
    ['7:00 Monday, the Monday pair', at(21, 7), ['Early start.', 'Up with the sun.', 'The day is still quiet.', 'Monday again.']],
    ['12:00 Monday, no Monday pair', at(21, 12), ['Good afternoon.', 'Afternoon focus.', 'Halfway through the day.']],
  ])('%s', (_name, date, expected) => {
    expect(firsts(date)).toEqual(expected);
  });
});

describe('picking a greeting', () => {
  it('takes the candidate at floor(random × count)', () => {
    const friday = at(18, 22, 30);
    expect(pickGreeting(friday, () => 0)).toEqual({ first: 'Late session.', second: 'Keep it focused.' });
    expect(pickGreeting(friday, () => 0.99)).toEqual({ first: "It's Friday.", second: 'Ship it, or save it for Monday?' });
    expect(pickGreeting(friday, () => 0.5).first).toBe('Almost midnight.');
  });

  it('never repeats the previous first line while another candidate exists', () => {
    const friday = at(18, 22, 30);
    for (const random of [0, 0.2, 0.4, 0.6, 0.8, 0.999]) {
      let previous = pickGreeting(friday, () => random);
      for (let i = 0; i < 10; i += 1) {
        const next = pickGreeting(friday, Math.random, previous);
        expect(next.first).not.toBe(previous.first);
        previous = next;
      }
    }
    // With the previous pair dropped, the index runs over the three others.
    const previous = { first: 'Late session.', second: 'Keep it focused.' };
    expect(pickGreeting(friday, () => 0, previous).first).toBe('Night shift.');
    expect(pickGreeting(friday, () => 0.99, previous).first).toBe("It's Friday.");
  });

  it('defaults to now and the platform random source', () => {
    const greeting = pickGreeting();
    expect(greetingCandidates(new Date())).toContainEqual(greeting);
  });
});
