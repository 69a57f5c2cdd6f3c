import { ChevronRight } from "lucide-react";
import type { ProfileMetadata } from "../api/types";
import { lastUsedText } from "./profileOrder";
import "./auth.css";

interface Props {
  /** Already sorted, newest first. */
  profiles: ProfileMetadata[];
  onSelect: (profile: ProfileMetadata) => void;
  disabled?: boolean;
}

export function ProfileAvatar({ name, large = false }: { name: string; large?: boolean }) {
  const initial = name.trim().charAt(0).toUpperCase() || "?";
  return (
    <span className={large ? "profile-avatar large" : "profile-avatar"} aria-hidden="true">
      {initial}
    </span>
  );
}

export function ProfileList({ profiles, onSelect, disabled = false }: Props) {
  return (
    <ul className="profile-list">
      {profiles.map((p, i) => (
        <li key={p.id}>
          <button type="button" className="profile-item" onClick={() => onSelect(p)} disabled={disabled}>
            <ProfileAvatar name={p.displayName} />
            <span className="profile-item-text">
              <span className="profile-item-name">{p.displayName}</span>
              <span className="profile-item-meta">{lastUsedText(p, i)}</span>
            </span>
            <ChevronRight size={16} className="profile-item-chevron" />
          </button>
        </li>
      ))}
    </ul>
  );
}
