import { type RefObject, useCallback, useEffect, useState } from "react";
import type { Server } from "../api/types";
import { useAppStore } from "../store/appStore";
import { saveServer } from "./saveServer";
import {
  editServerForm,
  type FormProtocol,
  newServerForm,
  type ServerFormErrors,
  type ServerFormState,
  serverFormOutput,
  validateServerForm,
  withProtocol,
} from "./serverFormModel";

/** Sets one field of the form, clearing its error. */
export type SetField = <K extends keyof ServerFormState>(key: K, value: ServerFormState[K]) => void;

/**
 * The server form's fields, their errors and its submit: a refused submit brings
 * the first field with an error (inside `dialog`) into view; one that saves closes.
 */
export function useServerForm(dialog: RefObject<HTMLElement | null>, server: Server | undefined, folderId: string | null, onClose: () => void) {
  const [form, setForm] = useState<ServerFormState>(() => (server ? editServerForm(server) : newServerForm(folderId)));
  const [errors, setErrors] = useState<ServerFormErrors>({});
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Bumped by each refused submit: the first field with an error is brought into view and focused.
  const [refusals, setRefusals] = useState(0);

  useEffect(() => {
    if (refusals === 0) return;
    const first = dialog.current?.querySelector<HTMLElement>('[aria-invalid="true"]');
    first?.scrollIntoView?.({ block: "center" });
    first?.focus({ preventScroll: true });
  }, [dialog, refusals]);

  const cancel = useCallback(() => {
    if (!busy) onClose();
  }, [busy, onClose]);

  const set: SetField = (key, value) => {
    setForm((f) => ({ ...f, [key]: value }));
    if (key in errors) setErrors((e) => ({ ...e, [key]: undefined }));
  };

  const changeProtocol = (protocol: FormProtocol) => {
    const next = withProtocol(form, protocol);
    setForm(next);
    setErrors((e) => ({ ...e, port: undefined }));
  };

  const submit = async () => {
    if (busy) return;
    const found = validateServerForm(form, server);
    setErrors(found);
    if (Object.keys(found).length > 0) {
      setRefusals((n) => n + 1);
      return;
    }
    const store = useAppStore.getState();
    if (!store.sessionAlive) {
      store.addToast("error", "Session expired. Please login again.");
      store.addLog("error", "Failed to save server: Session expired");
      return;
    }
    setBusy(true);
    setFailure(null);
    const refused = await saveServer(server, serverFormOutput(form));
    if (refused === null) {
      onClose();
      return;
    }
    setFailure(refused);
    setBusy(false);
  };

  return { form, errors, failure, busy, set, changeProtocol, submit, cancel };
}
