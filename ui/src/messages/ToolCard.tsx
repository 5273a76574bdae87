// One tool call of a reply: what it does, how it ended, and, opened, its preview and output.
// The label shows hidden characters by name, as the permission question did; the body is drawn
// only while the card is open, each part only where it can be seen.
import { Check, CircleSlash, LoaderCircle, TriangleAlert } from 'lucide-react';
import { memo, useMemo, useState, type MouseEvent } from 'react';
import { VisibleText } from '../permissions/VisibleText';
import { visibleText } from '../permissions/visibleText';
import { DiffLines } from './DiffLines';
import { LineList } from './LineList';
import { editPreview, inputText, shownLabel, toolLabel, toolStatus, type ToolResult, type ToolStatus, type ToolUse } from './toolLabels';

const statusIcons: Record<ToolStatus, { icon: typeof Check; label: string; className?: string }> = {
  done: { icon: Check, label: 'Done' },
  declined: { icon: CircleSlash, label: 'Declined' },
  failed: { icon: TriangleAlert, label: 'Failed' },
  running: { icon: LoaderCircle, label: 'Running', className: 'tool-spin' },
  stopped: { icon: CircleSlash, label: 'Did not run' },
};

export interface ToolCardProps {
  call: ToolUse;
  result?: ToolResult;
  active: boolean;
}

export const ToolCard = memo(function ToolCard({ call, result, active }: ToolCardProps) {
  const [open, setOpen] = useState(false);
  const { icon: Icon, label } = toolLabel(call);
  const shown = useMemo(() => shownLabel(label), [label]);
  const title = useMemo(() => visibleText(shown), [shown]);
  const status = toolStatus(result, active);
  const { icon: StatusIcon, label: statusLabel, className } = statusIcons[status];
  // Opened and closed here, so the body is there as soon as the click is handled.
  const toggle = (event: MouseEvent) => {
    event.preventDefault();
    setOpen((was) => !was);
  };
  return (
    <details className="tool-card" data-status={status} open={open} onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary onClick={toggle}>
        <Icon size={14} aria-hidden className="tool-icon" />
        <span className="tool-label" title={title}>
          <VisibleText text={shown} />
        </span>
        <StatusIcon size={13} role="img" aria-label={statusLabel} className={className ? `tool-status ${className}` : 'tool-status'} />
      </summary>
      {open && <ToolBody call={call} result={result} />}
    </details>
  );
});

function ToolBody({ call, result }: { call: ToolUse; result?: ToolResult }) {
  const preview = useMemo(() => (call.name === 'edit_file' ? editPreview(call.input) : ''), [call]);
  return (
    <>
      {call.name === 'edit_file' && (
        <pre className="tool-output">
          <DiffLines text={preview} preview />
        </pre>
      )}
      {call.name === 'write_file' && (
        <pre className="tool-output">
          <LineList text={inputText(call.input, 'content')} className="text-lines" />
        </pre>
      )}
      {result && (
        <pre className="tool-output tool-result">
          <LineList text={result.content} className="text-lines" />
        </pre>
      )}
    </>
  );
}
