// A unified diff, line by line.
export function DiffLines({ text }: { text: string }) {
  return <pre className="diff-lines">{text}</pre>;
}
