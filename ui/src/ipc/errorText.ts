// The text shown for a failed call: a string as it is, an error's message, else the caller's
// fallback. Nothing is prefixed or translated.
export function errorText(reason: unknown, fallback: string): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return fallback;
}

// The fallback texts of each area.
export const fallbackText = {
  workspace: 'Something went wrong. Please try again.',
  git: 'Git could not read this repository.',
  files: 'The file operation failed. Try again.',
  terminal: 'The terminal could not start. Try again.',
} as const;
