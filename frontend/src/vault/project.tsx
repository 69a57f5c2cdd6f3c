import type { VaultProject } from "../api/types";

export const projectIcons = ["🧭", "🖥️", "🛰️", "🐳", "☸️", "🔐", "🌐", "🏗️", "🧪", "🏠", "🛠️", "📦", "🔥", "🧊", "🚀", "⚙️"];
export const projectColors = ["#cf9d52", "#8aa8c9", "#82a878", "#c1584a", "#b98acb", "#5fb8b0", "#d9b45a", "#8d90a0", "#e08e6d", "#6f9bd1"];

export const projectIcon = (p: Pick<VaultProject, "icon">) => p.icon || projectIcons[0];
export const projectColor = (p: Pick<VaultProject, "color">) => p.color || projectColors[0];

export function ProjectTile({ project, size = 36, ringed = false }: { project: VaultProject; size?: number; ringed?: boolean }) {
  return (
    <span
      className={ringed ? "vault-tile ringed" : "vault-tile"}
      style={{ background: projectColor(project), width: size, height: size, fontSize: size * 0.5 }}
      aria-hidden="true"
    >
      {projectIcon(project)}
    </span>
  );
}
