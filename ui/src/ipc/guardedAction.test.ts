import { describe, expect, it } from 'vitest';
import { create } from 'zustand';
import { flagGuard, runGuarded } from './guardedAction';

interface State {
  busy: boolean;
  error: string | null;
  note: string;
}

// A real store, with every state the action's run passes through.
function recordedStore() {
  const store = create<State>()(() => ({ busy: false, error: 'earlier failure', note: '' }));
  const seen: State[] = [];
  store.subscribe((state) => seen.push({ busy: state.busy, error: state.error, note: state.note }));
  return { store, seen };
}

describe('a guarded action', () => {
  it.each([
    ['succeeds', () => Promise.resolve(), true, null],
    ['answers that its result came too late', () => Promise.resolve(false as const), false, null],
    ['fails with a text', () => Promise.reject('Name taken.'), false, 'Name taken.'],
    ['fails with an error', () => Promise.reject(new Error('Disk full.')), false, 'Disk full.'],
    ['fails with neither', () => Promise.reject({ code: 5 }), false, 'Try again.'],
  ])('%s', async (_name, action, succeeded, error) => {
    const { store, seen } = recordedStore();
    const answer = await runGuarded(store.setState, flagGuard('busy', 'Try again.'), action);
    expect(answer).toBe(succeeded);
    expect(seen[0]).toEqual({ busy: true, error: null, note: '' });
    expect(seen.at(-1)).toEqual({ busy: false, error, note: '' });
  });

  it('runs with the store marked busy, and sets what else the guard marks', async () => {
    const { store } = recordedStore();
    let during: State | null = null;
    const guard = { running: { busy: true, note: 'saving' }, done: { busy: false }, fallback: 'Try again.' };
    await runGuarded(store.setState, guard, () => {
      during = { ...store.getState() };
      return Promise.resolve();
    });
    expect(during).toMatchObject({ busy: true, error: null, note: 'saving' });
    expect(store.getState()).toMatchObject({ busy: false, error: null, note: 'saving' });
  });

  it('leaves the error alone when the failure is no longer current, and clears the mark all the same', async () => {
    const { store } = recordedStore();
    const guard = { ...flagGuard('busy', 'Try again.'), current: () => false };
    expect(await runGuarded(store.setState, guard, () => Promise.reject('stale'))).toBe(false);
    expect(store.getState()).toMatchObject({ busy: false, error: null });
  });
});
