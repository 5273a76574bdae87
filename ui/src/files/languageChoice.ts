// Which registered language colours a file: the first whose file extensions end the lower-cased
// path (a plain suffix test), else plain text.
export interface LanguageInfo {
  id: string;
  extensions?: string[];
}

export function languageFor(path: string, languages: readonly LanguageInfo[]): string {
  const lower = path.toLowerCase();
  return languages.find((language) => language.extensions?.some((extension) => lower.endsWith(extension)))?.id ?? 'plaintext';
}
