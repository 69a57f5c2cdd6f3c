import { Code, DatabaseBackup, ExternalLink, Palette, Shield, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { getEditorPreferences, saveEditorPreferences } from "../api/externalEditor";
import { Modal } from "../components/Modal";
import { TabStrip } from "../components/TabStrip";
import { useAppStore } from "../store/appStore";
import { keys, readText, writeText } from "../store/storage";
import { AppearancePage } from "./AppearancePage";
import { BackupPage } from "./BackupPage";
import { draftOf, type SettingsDraft } from "./draft";
import { EditorPage } from "./EditorPage";
import { ExternalEditorPage, isEditorType } from "./ExternalEditorPage";
import { SecurityPage } from "./SecurityPage";
import { type PreferenceErrors, type ValidatedField, validatePreferences } from "./validatePreferences";
import "./settings.css";

export const categories = [
  { id: "appearance", label: "Appearance", Icon: Palette },
  { id: "editor", label: "Editor", Icon: Code },
  { id: "external-editor", label: "External Editor", Icon: ExternalLink },
  { id: "security", label: "Security", Icon: Shield },
  { id: "backup", label: "Backup & Restore", Icon: DatabaseBackup },
] as const;
export type CategoryId = (typeof categories)[number]["id"];

const categoryOfField: Record<ValidatedField, CategoryId> = {
  autosaveDelay: "editor",
  autoLockTimeout: "security",
  externalEditorCustomCommand: "external-editor",
};

// Switching a feature off or changing the editor type decides whether the dependent field is checked at all.
const dependentField: Partial<Record<keyof SettingsDraft, ValidatedField>> = {
  autoLockEnabled: "autoLockTimeout",
  externalEditorEnabled: "externalEditorCustomCommand",
  externalEditorType: "externalEditorCustomCommand",
};

function storedCategory(): CategoryId {
  const stored = readText(keys.preferencesActiveCategory);
  return categories.find((c) => c.id === stored)?.id ?? "appearance";
}

export function SettingsModal({ onClose }: { onClose: () => void }) {
  const setPreferences = useAppStore((s) => s.setPreferences);
  const [category, setCategory] = useState<CategoryId>(storedCategory);
  const [draft, setDraft] = useState<SettingsDraft>(() => draftOf(useAppStore.getState().preferences));
  const [changed, setChanged] = useState(false);
  const [errors, setErrors] = useState<PreferenceErrors>({});
  const [saving, setSaving] = useState(false);
  // Fields the user has edited; the back end's late answer must not overwrite them.
  const touched = useRef(new Set<keyof SettingsDraft>());
  // A stable Escape handler, so the focus trap does not re-focus the first item whenever the parent re-renders.
  const closeRef = useRef(onClose);
  useEffect(() => {
    closeRef.current = onClose;
  });
  const escape = useCallback(() => closeRef.current(), []);

  useEffect(() => {
    let active = true;
    getEditorPreferences()
      .then((p) => {
        if (!active) return;
        const fromBackEnd: Partial<SettingsDraft> = {
          externalEditorEnabled: p.enabled,
          externalEditorCustomCommand: p.customCommand ?? "",
          externalEditorAutoSync: p.autoSync,
        };
        // An editor name this front end cannot show keeps the stored choice.
        if (isEditorType(p.editorType)) fromBackEnd.externalEditorType = p.editorType;
        for (const field of touched.current) delete fromBackEnd[field];
        setDraft((d) => ({ ...d, ...fromBackEnd }));
      })
      .catch(() => {
        // The stored front-end values stay in the draft.
      });
    return () => {
      active = false;
    };
  }, []);

  const chooseCategory = (id: CategoryId) => {
    setCategory(id);
    writeText(keys.preferencesActiveCategory, id);
  };

  const edit = (changes: Partial<SettingsDraft>) => {
    const fields = Object.keys(changes) as (keyof SettingsDraft)[];
    for (const f of fields) touched.current.add(f);
    setDraft((d) => ({ ...d, ...changes }));
    setChanged(true);
    setErrors((prev) => {
      const next = { ...prev };
      for (const f of fields) {
        delete next[f as ValidatedField];
        const dependent = dependentField[f];
        if (dependent) delete next[dependent];
      }
      return next;
    });
  };

  const save = async () => {
    const found = validatePreferences(draft);
    const failed = Object.keys(found) as ValidatedField[];
    if (failed.length > 0) {
      setErrors(found);
      // Show a page with a message rather than leave the user looking at a page without one.
      if (!failed.some((f) => categoryOfField[f] === category)) chooseCategory(categoryOfField[failed[0]]);
      return;
    }
    setSaving(true);
    const command = draft.externalEditorCustomCommand.trim();
    // A timeout left empty while auto-lock is off is not checked; it is stored as 0, never as null.
    const autoLockTimeout = Number.isNaN(draft.autoLockTimeout) ? 0 : draft.autoLockTimeout;
    setPreferences({ ...draft, autoLockTimeout, externalEditorCustomCommand: command });
    try {
      await saveEditorPreferences({
        enabled: draft.externalEditorEnabled,
        editorType: draft.externalEditorType,
        customCommand: command === "" ? null : command,
        autoSync: draft.externalEditorAutoSync,
        cleanupOnClose: true,
      });
    } catch {
      // The back end keeps its previous copy; the front end's preferences are already saved.
    }
    onClose();
  };

  const pageProps = { draft, errors, onChange: edit };
  const current = categories.find((c) => c.id === category)!;
  const hasError = (id: CategoryId) =>
    (Object.keys(errors) as ValidatedField[]).some((f) => categoryOfField[f] === id);

  return (
    <Modal
      title="Settings"
      titleHidden
      className="settings-modal"
      backdropClassName="modal-backdrop settings-backdrop"
      onEscape={escape}
    >
      <nav className="settings-sidebar">
        <h2>Settings</h2>
        <TabStrip label="Settings" vertical listClassName="settings-categories">
          {categories.map(({ id, label, Icon }) => (
            <button
              key={id}
              type="button"
              role="tab"
              id={`settings-tab-${id}`}
              aria-selected={id === category}
              aria-controls="settings-panel"
              className={`settings-category${id === category ? " active" : ""}`}
              onClick={() => chooseCategory(id)}
            >
              <Icon size={16} aria-hidden="true" />
              <span>{label}</span>
              {hasError(id) && <span className="settings-category-error" aria-hidden="true" />}
            </button>
          ))}
        </TabStrip>
      </nav>

      <div className="settings-main">
        <button type="button" className="icon-btn settings-close" aria-label="Close settings" onClick={onClose}>
          <X size={18} />
        </button>
        <div
          className="settings-content"
          role="tabpanel"
          id="settings-panel"
          aria-labelledby={`settings-tab-${current.id}`}
        >
          {category === "appearance" && <AppearancePage />}
          {category === "editor" && <EditorPage {...pageProps} />}
          {category === "external-editor" && <ExternalEditorPage {...pageProps} />}
          {category === "security" && <SecurityPage {...pageProps} />}
          {category === "backup" && <BackupPage />}
        </div>

        <footer className="settings-footer">
          <span className="settings-unsaved" aria-live="polite">
            {changed && (
              <>
                <span className="settings-unsaved-dot" aria-hidden="true" />
                You have unsaved changes
              </>
            )}
          </span>
          <div className="settings-actions">
            <button type="button" className="btn btn-secondary" onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={!changed || saving} onClick={save}>
              Save
            </button>
          </div>
        </footer>
      </div>
    </Modal>
  );
}
