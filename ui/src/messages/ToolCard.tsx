// One tool call of a reply: what it does, how it ended, and, opened, its preview and output.
import { Check, CircleSlash, LoaderCircle, TriangleAlert } from 'lucide-react';
import { memo } from 'react';
import { DiffLines } from './DiffLines';
import { editPreview, inputText, toolLabel, toolStatus, type ToolResult, type ToolStatus, type ToolUse } from './toolLabels';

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
  const { icon: Icon, label } = toolLabel(call);
  const status = toolStatus(result, active);
  const { icon: StatusIcon, label: statusLabel, className } = statusIcons[status];
  return (
    <details className="tool-card" data-status={status}>
      <summary>
        <Icon size={14} aria-hidden className="tool-icon" />
        <span className="tool-label" title={label}>
          {label}
        </span>
        <StatusIcon size={13} role="img" aria-label={statusLabel} className={className ? `tool-status ${className}` : 'tool-status'} />
      </summary>
      {call.name === 'edit_file' && (
        <pre className="tool-output">
          <DiffLines text={editPreview(call.input)} preview />
        </pre>
      )}
      {call.name === 'write_file' && (
        <pre className="tool-output">
          <code>{inputText(call.input, 'content')}</code>
        </pre>
      )}
      {result && <pre className="tool-output tool-result">{result.content}</pre>}
    </details>
  );
});
