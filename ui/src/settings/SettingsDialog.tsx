// "Make it yours": saved command permissions and the theme.
import { Check, ShieldCheck } from 'lucide-react';
import { cn, DialogError, DialogFrame } from '../controls';
import { isDesktop } from '../ipc';
import { PermissionSettings } from '../permissions/PermissionSettings';
import { workspaceStore } from '../workspace/workspaceStore';
import { themes } from '../theme';

export interface SettingsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

export function SettingsDialog({ open, onOpenChange }: SettingsDialogProps) {
  const theme = workspaceStore((state) => state.theme);
  const busy = workspaceStore((state) => state.busy);
  const error = workspaceStore((state) => state.error);
  return (
    <DialogFrame
      open={open}
      onOpenChange={onOpenChange}
      title="Make it yours"
      closeLabel="Close settings"
      description="Choose how Lumavell looks and review what it may do without asking."
      className="settings-dialog"
    >
      {/* Mounted afresh each time the dialog opens. */}
      <PermissionSettings />
      <fieldset className="theme-group">
        <legend>Appearance</legend>
        {themes.map((option) => {
          const selected = option.id === theme;
          return (
            <button
              key={option.id}
              type="button"
              className={cn('theme-option', option.id, selected && 'selected')}
              aria-pressed={selected}
              disabled={busy}
              onClick={() => void workspaceStore.getState().setTheme(option.id)}
            >
              <span className="theme-swatch" aria-hidden>
                <span className="swatch-primary" />
                <span className="swatch-accent" />
                <span className="swatch-destructive" />
              </span>
              <span className="theme-name">
                Rosé Pine {option.name}
                <span className="theme-description">{option.description}</span>
              </span>
              {selected && <Check size={16} aria-hidden />}
            </button>
          );
        })}
      </fieldset>
      <p className="settings-note">
        <ShieldCheck size={15} aria-hidden />
        {isDesktop ? 'Appearance is saved on this device.' : 'Appearance changes last for this preview only.'}
      </p>
      <DialogError text={error} />
    </DialogFrame>
  );
}
