import { useState } from "react";
import { errorText } from "../api/bridge";
import type { VaultProject } from "../api/types";
import { createVaultProject, updateVaultProject } from "../api/vault";
import { Modal } from "../components/Modal";
import { useAppStore } from "../store/appStore";
import { projectColor, projectColors, projectIcon, projectIcons } from "./project";

interface Props {
  /** The project to edit; absent for a new one. */
  project?: VaultProject;
  onClose: () => void;
  onSaved: () => void;
  onDelete?: (project: VaultProject) => void;
}

export function ProjectForm({ project, onClose, onSaved, onDelete }: Props) {
  const [name, setName] = useState(project?.name ?? "");
  const [description, setDescription] = useState(project?.description ?? "");
  const [icon, setIcon] = useState(project ? projectIcon(project) : projectIcons[0]);
  const [color, setColor] = useState(project ? projectColor(project) : projectColors[0]);
  const [saving, setSaving] = useState(false);
  const toast = useAppStore((s) => s.addToast);
  const valid = name.trim() !== "";

  const submit = async () => {
    if (!valid || saving) return;
    setSaving(true);
    const input = { name, description, icon, color };
    try {
      if (project) await updateVaultProject(project.id, input);
      else await createVaultProject(input);
      toast("success", project ? "Project updated successfully" : "Project created successfully");
      onSaved();
      onClose();
    } catch (e) {
      toast("error", `Failed to ${project ? "update" : "create"} project: ${errorText(e)}`);
      setSaving(false);
    }
  };

  return (
    <Modal title={project ? "Edit Project" : "New project"} onClose={onClose} onEscape={onClose} focusFirst={false} className="modal vault-modal">
      <form
        className="vault-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label>
          Project name
          <input
            autoFocus
            required
            maxLength={80}
            value={name}
            placeholder="e.g. Production Infrastructure"
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <label>
          Description
          <textarea rows={2} value={description} placeholder="What is this project for?" onChange={(e) => setDescription(e.target.value)} />
        </label>
        <fieldset>
          <legend>Icon</legend>
          <div className="vault-choices">
            {projectIcons.map((i) => (
              <button type="button" key={i} className={i === icon ? "vault-choice chosen" : "vault-choice"} aria-pressed={i === icon} onClick={() => setIcon(i)}>
                {i}
              </button>
            ))}
          </div>
        </fieldset>
        <fieldset>
          <legend>Color</legend>
          <div className="vault-choices">
            {projectColors.map((c) => (
              <button
                type="button"
                key={c}
                className={c === color ? "vault-swatch chosen" : "vault-swatch"}
                style={{ background: c }}
                aria-label={`Select color ${c}`}
                aria-pressed={c === color}
                onClick={() => setColor(c)}
              />
            ))}
          </div>
        </fieldset>
        <div className="modal-actions">
          {project && onDelete && (
            <button type="button" className="btn btn-danger vault-delete" onClick={() => onDelete(project)}>
              Delete
            </button>
          )}
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn-primary" disabled={!valid || saving}>
            {project ? "Save changes" : "Create project"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
