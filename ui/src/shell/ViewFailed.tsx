// What a view's place shows when drawing it failed: a short notice and a way to draw it again.
import { Button } from '../controls';

export function ViewFailed({ text, retry }: { text: string; retry(): void }) {
  return (
    <div className="view-failed" role="alert">
      <p>{text}</p>
      <Button variant="outline" size="small" onClick={retry}>
        Try again
      </Button>
    </div>
  );
}
