import { type RefObject, useCallback, useEffect, useState } from "react";
import { errorText } from "../api/bridge";
import { createServer, updateServer } from "../api/servers";
import type { Server } from "../api/types";
import { useAppStore } from "../store/appStore";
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
    const input = serverFormOutput(form);
    const action = server ? "update" : "create";
    setBusy(true);
    setFailure(null);
    // The toast and the dialog's closing (or its failure) land in one change of the page.
    try {
      if (server) {
        const saved = await updateServer(server.id, input);
        useAppStore.getState().updateServer(server.id, saved);
        store.addToast("success", "Server updated successfully");
        store.addLog("success", `Server "${input.name}" updated successfully`);
      } else {
        const saved = await createServer(input);
        useAppStore.getState().addServer(saved);
        store.addToast("success", "Server created successfully");
        store.addLog("success", `Server "${input.name}" created successfully`);
      }
      onClose();
    } catch (e) {
      const text = errorText(e);
      store.addToast("error", `Failed to ${action} server`);
      store.addLog("error", `Failed to ${action} server: ${text}`);
      setFailure(text);
      setBusy(false);
    }
  };

  return { form, errors, failure, busy, set, changeProtocol, submit, cancel };
}
