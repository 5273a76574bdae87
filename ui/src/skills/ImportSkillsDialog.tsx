// Brings in skills from the skill folders of other coding agents, a folder or SKILL.md files:
// first the choice of source, then the scanned drafts to pick from.
import { ArrowLeft, ChevronRight, FileText, FolderOpen, Sparkles, type LucideIcon } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { Button, cn, DialogError, DialogFrame } from '../controls';
import type { ScannedSkill } from '../ipc';
import { firstLine, skillCount } from './skillNames';
import { skillsStore } from './skillsStore';

export interface ImportSkillsDialogProps {
  onClose(): void;
  onImported(count: number): void;
  // Where the focus goes when the dialog closes.
  returnFocus(): HTMLElement | null;
}

interface Choice {
  source: string;
  icon: LucideIcon;
  title: string;
  detail: string;
}

const fixedChoices: Choice[] = [
  { source: 'folder', icon: FolderOpen, title: 'From a folder', detail: 'A folder of skills, or one skill folder with a SKILL.md' },
  { source: 'files', icon: FileText, title: 'SKILL.md files', detail: 'Pick one or more files' },
];

export function ImportSkillsDialog({ onClose, onImported, returnFocus }: ImportSkillsDialogProps) {
  const sources = skillsStore((state) => state.sources);
  const busy = skillsStore((state) => state.busy);
  const error = skillsStore((state) => state.error);
  const [scanned, setScanned] = useState<ScannedSkill[] | null>(null);
  // Positions in the scanned list, in the order they were selected.
  const [selected, setSelected] = useState<number[]>([]);
  const [scanning, setScanning] = useState(false);
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void skillsStore.getState().loadSources();
  }, []);

  // The focus follows the step: the first control of the list or of the choices. On opening the
  // dialog does this itself, after noting where to give the focus back.
  const focusFirst = () => body.current?.querySelector<HTMLElement>('input:not(:disabled), button:not(:disabled)')?.focus();
  const shownScan = useRef(scanned);
  useEffect(() => {
    if (shownScan.current === scanned) return;
    shownScan.current = scanned;
    focusFirst();
  }, [scanned]);

  const choices: Choice[] = [
    ...sources.map((source) => ({
      source: source.id,
      icon: Sparkles,
      title: `From ${source.label}`,
      detail: `${skillCount(source.count)} found on this computer`,
    })),
    ...fixedChoices,
  ];

  const scan = async (source: string) => {
    setScanning(true);
    const list = await skillsStore.getState().scan(source);
    setScanning(false);
    if (list === null) return;
    setScanned(list);
    setSelected(selectable(list));
  };

  const back = () => {
    setScanned(null);
    setSelected([]);
  };

  const add = async () => {
    if (scanned === null || selected.length === 0) return;
    const drafts = selected.map((position) => scanned[position]!.draft);
    if (await skillsStore.getState().importMany(drafts)) onImported(drafts.length);
  };

  return (
    <DialogFrame
      open
      onOpenChange={(open) => !open && onClose()}
      title={scanned === null ? 'Import skills' : 'Choose skills to add'}
      closeLabel="Close"
      returnFocus={returnFocus}
      description={
        scanned === null
          ? 'Bring in skills you already use with Claude Code or Codex, or any SKILL.md file.'
          : scanned.length > 0
            ? `Found ${skillCount(scanned.length)}. Imported skills start switched off.`
            : 'No SKILL.md files were found there.'
      }
      className="import-skills"
      onOpenAutoFocus={(event) => {
        event.preventDefault();
        focusFirst();
      }}
    >
      <div ref={body}>
        {scanned === null ? (
          <div className="import-choices" aria-busy={scanning}>
            {choices.map(({ source, icon: Icon, title, detail }) => (
              // Marked busy rather than disabled while scanning, so the chosen one keeps the focus.
              <button key={source} type="button" className="import-choice" aria-disabled={scanning} onClick={() => !scanning && void scan(source)}>
                <Icon size={18} aria-hidden className="import-choice-icon" />
                <span className="import-choice-text">
                  <span className="import-choice-title">{title}</span>
                  <span className="import-choice-detail">{detail}</span>
                </span>
                <ChevronRight size={16} aria-hidden className="import-choice-chevron" />
              </button>
            ))}
          </div>
        ) : (
          scanned.length > 0 && <ScannedList scanned={scanned} selected={selected} onChange={setSelected} />
        )}
        <DialogError text={error} className="import-error" />
        {scanned !== null && (
          <div className="dialog-actions">
            <Button variant="ghost" onClick={back}>
              <ArrowLeft size={15} aria-hidden />
              Back
            </Button>
            <Button disabled={selected.length === 0} aria-disabled={busy} onClick={() => !busy && void add()}>
              {busy ? 'Adding…' : `Add ${skillCount(selected.length)}`}
            </Button>
          </div>
        )}
      </div>
    </DialogFrame>
  );
}

// The positions of the drafts that can be imported, in list order.
function selectable(scanned: ScannedSkill[]): number[] {
  return scanned.flatMap((item, position) => (item.problem === null ? [position] : []));
}

interface ScannedListProps {
  scanned: ScannedSkill[];
  selected: number[];
  onChange(selected: number[]): void;
}

function ScannedList({ scanned, selected, onChange }: ScannedListProps) {
  const id = useId();
  const open = selectable(scanned);
  const all = open.length > 0 && open.every((position) => selected.includes(position));
  const toggle = (position: number) => onChange(selected.includes(position) ? selected.filter((item) => item !== position) : [...selected, position]);
  const toggleAll = () => onChange(all ? [] : [...selected, ...open.filter((position) => !selected.includes(position))]);

  return (
    <>
      <div className="import-select-all">
        <label>
          <input type="checkbox" checked={all} disabled={open.length === 0} onChange={toggleAll} />
          Select all
        </label>
        <span>{selected.length} selected</span>
      </div>
      <ul className="import-list" aria-label="Skills found">
        {scanned.map((item, position) => {
          const blocked = item.problem !== null;
          const nameId = `${id}-${position}-name`;
          const detailId = `${id}-${position}-detail`;
          return (
            <li key={`${position}-${item.source}`}>
              <label className={cn('import-row', blocked && 'blocked')} title={item.source}>
                <input
                  type="checkbox"
                  checked={selected.includes(position)}
                  disabled={blocked}
                  aria-labelledby={nameId}
                  aria-describedby={detailId}
                  onChange={() => toggle(position)}
                />
                <span className="import-row-text">
                  <code id={nameId}>/{item.draft.name || 'unnamed'}</code>
                  <span className={cn('import-row-detail', blocked && 'problem')} id={detailId}>
                    {item.problem ?? (item.draft.description || firstLine(item.draft.instructions))}
                  </span>
                </span>
              </label>
            </li>
          );
        })}
      </ul>
    </>
  );
}
