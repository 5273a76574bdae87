// One way for a store to run an action: mark it running with the error cleared, run it, turn a
// failure into its text, and clear the mark whatever happened. Dropping an action asked for
// while another runs stays with the store, whose rules for that differ.
import { errorText } from './errorText';

export interface Guard<S> {
  // Merged into the state before the action and after it.
  running: Partial<S>;
  done: Partial<S>;
  // The text shown for a failure that carries none.
  fallback: string;
  // Whether a failure is still shown; one whose answer was superseded leaves the error alone.
  current?: () => boolean;
}

// The guard of an action marked by one true-while-running flag of the state.
export function flagGuard<K extends string>(flag: K, fallback: string): Guard<Record<K, boolean>> {
  return { running: { [flag]: true } as Record<K, boolean>, done: { [flag]: false } as Record<K, boolean>, fallback };
}

// Answers whether the action succeeded; the action answers false itself when its result came too
// late to be applied.
export async function runGuarded<S extends { error: string | null }>(
  set: (partial: Partial<S>) => void,
  guard: Guard<NoInfer<S>>,
  action: () => Promise<boolean | void>,
): Promise<boolean> {
  set({ ...guard.running, error: null });
  try {
    return (await action()) !== false;
  } catch (reason) {
    if (guard.current?.() ?? true) set({ error: errorText(reason, guard.fallback) } as Partial<S>);
    return false;
  } finally {
    set(guard.done);
  }
}
