import type { ReactNode } from "react";

/** The heading of the sidebar's dialogs: an icon, the title the dialog is labelled by, a subtitle. */
export function ModalHead({ icon, titleId, title, subtitle }: { icon: ReactNode; titleId: string; title: string; subtitle: string }) {
  return (
    <div className="servers-modal-head">
      <span className="servers-modal-icon">{icon}</span>
      <div>
        <h2 id={titleId}>{title}</h2>
        <p className="hint">{subtitle}</p>
      </div>
    </div>
  );
}
