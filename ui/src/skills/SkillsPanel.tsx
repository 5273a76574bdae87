// The skills view: the stored skills with their always-on switches, and the ways to write, edit,
// delete and import them.
import { CircleQuestionMark, FileUp, Pencil, Plus, Sparkles, Trash2 } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { Button, cn, ConfirmDialog, ErrorBar } from '../controls';
import { isDesktop, type Skill, type SkillInput } from '../ipc';
import { ImportSkillsDialog } from './ImportSkillsDialog';
import { SkillEditorDialog } from './SkillEditorDialog';
import { firstLine, skillCount } from './skillNames';
import { skillsStore } from './skillsStore';
import './SkillsPanel.css';

const emptySkill: SkillInput = { id: null, name: '', description: '', instructions: '' };

interface Editing {
  skill: SkillInput;
  nameTouched: boolean;
}

export function SkillsPanel() {
  const skills = skillsStore((state) => state.skills);
  const loading = skillsStore((state) => state.loading);
  const busy = skillsStore((state) => state.busy);
  const error = skillsStore((state) => state.error);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [importing, setImporting] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [pendingDelete, setPendingDelete] = useState<Skill | null>(null);
  const newSkillButton = useRef<HTMLButtonElement>(null);
  // The button that opened the current dialog, which gets the focus back when it closes.
  const opener = useRef<HTMLElement | null>(null);
  const returnFocus = () => (opener.current?.isConnected ? opener.current : newSkillButton.current);

  useEffect(() => {
    void skillsStore.getState().load();
  }, []);

  const closeEditor = () => {
    setEditing(null);
    skillsStore.getState().clearError();
  };

  const closeImport = () => {
    setImporting(false);
    skillsStore.getState().clearError();
  };

  const confirmDelete = async (skill: Skill) => {
    await skillsStore.getState().remove(skill.id);
    setPendingDelete(null);
  };

  const alwaysOn = skills.filter((skill) => skill.alwaysOn).length;
  const unavailable = !isDesktop || busy;

  return (
    <section className="skills-view" aria-labelledby="skills-title">
      <div className="skills-content">
        <header className="skills-header">
          <div className="skills-intro">
            <h2 id="skills-title">Skills</h2>
            <p>
              Skills are instructions Lumavell follows while it helps you. Switch on <strong>Always on</strong> to use a skill in every message, or start a
              message with <code>/name</code> to use it once.
            </p>
          </div>
          <div className="skills-actions">
            <Button
              variant="outline"
              disabled={unavailable}
              onClick={(event) => {
                opener.current = event.currentTarget;
                setNotice(null);
                setImporting(true);
              }}
            >
              <FileUp size={15} aria-hidden />
              Import skills
            </Button>
            <Button
              ref={newSkillButton}
              disabled={unavailable}
              onClick={(event) => {
                opener.current = event.currentTarget;
                setNotice(null);
                setEditing({ skill: emptySkill, nameTouched: false });
              }}
            >
              <Plus size={15} aria-hidden />
              New skill
            </Button>
          </div>
        </header>

        {!editing && (
          <ErrorBar
            text={error}
            className="skills-error"
            textClassName="skills-error-text"
            dismissLabel="Dismiss"
            onDismiss={() => skillsStore.getState().clearError()}
          />
        )}
        {notice && (
          <p className="skills-notice" role="status">
            {notice}
          </p>
        )}
        {skills.length > 0 && (
          <p className="skills-summary" role="status">
            {alwaysOn === 0 ? 'No skills are always on.' : `${alwaysOn} always on · used in every message`}
          </p>
        )}

        {skills.length > 0 ? (
          <ul className="skill-list">
            {skills.map((skill) => (
              <SkillCard
                key={skill.id}
                skill={skill}
                busy={busy}
                onEdit={(button) => {
                  opener.current = button;
                  setNotice(null);
                  setEditing({ skill: { ...skill }, nameTouched: true });
                }}
                onDelete={(button) => {
                  opener.current = button;
                  setPendingDelete(skill);
                }}
              />
            ))}
          </ul>
        ) : loading ? (
          <p className="skills-loading" role="status">
            Loading skills…
          </p>
        ) : (
          <div className="skills-empty">
            <Sparkles size={22} aria-hidden />
            <p>
              {isDesktop
                ? 'No skills yet. Create one, or import the skills you already use with Claude Code or Codex.'
                : 'Open the desktop app to manage skills.'}
            </p>
          </div>
        )}
      </div>

      {editing && (
        <SkillEditorDialog
          skill={editing.skill}
          nameTouched={editing.nameTouched}
          onClose={closeEditor}
          returnFocus={returnFocus}
          onSaved={(name) => {
            closeEditor();
            setNotice(`Saved /${name}.`);
          }}
        />
      )}
      {importing && (
        <ImportSkillsDialog
          onClose={closeImport}
          returnFocus={returnFocus}
          onImported={(count) => {
            closeImport();
            setNotice(`Added ${skillCount(count)}. Switch on Always on for any you want in every message.`);
          }}
        />
      )}
      {pendingDelete && (
        <ConfirmDialog
          open
          title={`Delete ${pendingDelete.name}?`}
          description="This skill will be removed from this device. Your conversations stay as they are."
          confirmLabel="Delete skill"
          busy={busy}
          onConfirm={() => void confirmDelete(pendingDelete)}
          onCancel={() => setPendingDelete(null)}
          // The card is gone after a deletion: the focus goes to "New skill" then.
          returnFocus={returnFocus}
        />
      )}
    </section>
  );
}

interface SkillCardProps {
  skill: Skill;
  busy: boolean;
  onEdit(opener: HTMLElement): void;
  onDelete(opener: HTMLElement): void;
}

function SkillCard({ skill, busy, onEdit, onDelete }: SkillCardProps) {
  const id = useId();
  const nameId = `${id}-name`;
  const switchLabelId = `${id}-switch`;
  return (
    <li className={cn('skill-card', skill.alwaysOn && 'on')}>
      <div className="skill-text">
        <p className="skill-title">
          <span className="skill-name" id={nameId}>
            {skill.name}
          </span>
          <code>/{skill.name}</code>
        </p>
        <p className="skill-description">{skill.description || firstLine(skill.instructions)}</p>
      </div>
      <div className="skill-switch-area">
        <span id={switchLabelId}>Always on</span>
        <HelpTip name={skill.name} />
        <button
          type="button"
          role="switch"
          className="skill-switch"
          aria-checked={skill.alwaysOn}
          aria-labelledby={switchLabelId}
          aria-describedby={nameId}
          // Not `disabled`: a disabled element loses the keyboard focus while the change runs.
          aria-disabled={busy}
          onClick={() => !busy && void skillsStore.getState().setAlwaysOn(skill.id, !skill.alwaysOn)}
        >
          <span className="skill-switch-knob" aria-hidden />
        </button>
      </div>
      <div className="skill-buttons">
        <Button
          variant="ghost"
          size="icon"
          aria-label={`Edit ${skill.name}`}
          title={`Edit ${skill.name}`}
          disabled={busy}
          onClick={(event) => onEdit(event.currentTarget)}
        >
          <Pencil size={15} aria-hidden />
        </Button>
        <Button
          variant="ghost"
          size="icon"
          aria-label={`Delete ${skill.name}`}
          title={`Delete ${skill.name}`}
          disabled={busy}
          onClick={(event) => onDelete(event.currentTarget)}
        >
          <Trash2 size={15} aria-hidden />
        </Button>
      </div>
    </li>
  );
}

// The help button beside a switch; its tooltip shows while it is hovered or focused, and Escape
// hides it.
function HelpTip({ name }: { name: string }) {
  const tipId = useId();
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  const shown = (hovered || focused) && !dismissed;
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && shown) {
      event.stopPropagation();
      setDismissed(true);
    }
  };
  return (
    <span
      className="skill-help"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => {
        setHovered(false);
        setDismissed(false);
      }}
    >
      <button
        type="button"
        className="skill-help-button"
        aria-label="What does Always on do?"
        aria-describedby={shown ? tipId : undefined}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          setFocused(false);
          setDismissed(false);
        }}
        onKeyDown={onKeyDown}
      >
        <CircleQuestionMark size={15} aria-hidden />
      </button>
      {shown && (
        <span className="skill-tooltip" role="tooltip" id={tipId}>
          When this is on, Lumavell follows this skill in every message you send, in every chat. Leave it off to use it only when you start a message with{' '}
          <code>/{name}</code>.
        </span>
      )}
    </span>
  );
}
