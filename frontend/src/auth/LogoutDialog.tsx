import { LogOut } from "lucide-react";
import { useRef, useState } from "react";
import { logout } from "../api/profiles";
import { Modal } from "../components/Modal";
import { useAppStore } from "../store/appStore";
import { endWorkspaceSessions } from "./endSessions";
import "./auth.css";

/** Closes every connection, then ends the back-end session and clears the front end's. */
export async function performLogout(): Promise<boolean> {
  const store = useAppStore.getState();
  await endWorkspaceSessions(store.workspaces);
  try {
    await logout();
  } catch {
    store.addToast("error", "Failed to logout");
    return false;
  }
  useAppStore.getState().logout();
  useAppStore.getState().addToast("success", "Logged out successfully");
  return true;
}

/** The logout confirmation; Escape cancels and Enter confirms while it is open. */
export function LogoutDialog({ onClose }: { onClose: () => void }) {
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);

  const confirm = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    await performLogout();
    onClose();
  };

  // Escape cancels and Enter confirms wherever focus is, except that Enter on a
  // button the user moved to does what that button says. The focus starts on "Logout".
  return (
    <Modal
      title="Logout"
      icon={<LogOut size={20} />}
      tone="warning"
      className="modal auth-modal"
      onEscape={() => {
        if (!busyRef.current) onClose();
      }}
      onEnter={() => void confirm()}
      focusFirst={false}
    >
      <p>Are you sure you want to logout? All active connections will be closed.</p>
      <div className="modal-actions">
        <button type="button" className="btn btn-secondary" onClick={onClose} disabled={busy}>
          Cancel
        </button>
        <button type="button" className="btn btn-danger" onClick={() => void confirm()} disabled={busy} autoFocus>
          Logout
        </button>
      </div>
    </Modal>
  );
}
