import { timedId } from "../lib/ids";
import type { LogoutReset, Slice } from "./slice";
import type { LogEntry, LogLevel, Toast, ToastType } from "./types";

/** Toasts and the activity log. */
export interface NotificationsSlice {
  toasts: Toast[];
  logs: LogEntry[];
  addToast: (type: ToastType, message: string, duration?: number) => void;
  removeToast: (id: string) => void;
  addLog: (level: LogLevel, message: string) => void;
  clearLogs: () => void;
}

export const createNotificationsSlice: Slice<NotificationsSlice> = (set, get) => ({
  toasts: [],
  logs: [],
  addToast: (type, message, duration = 5000) =>
    set({ toasts: [...get().toasts, { id: timedId("toast-"), type, message, duration }] }),
  removeToast: (id) => set({ toasts: get().toasts.filter((t) => t.id !== id) }),
  addLog: (level, message) =>
    set({ logs: [...get().logs, { id: timedId("log-"), timestamp: new Date(), level, message }] }),
  clearLogs: () => set({ logs: [] }),
});

/** The log and the toasts of the logout itself stay in view. */
export const notificationsOnLogout: LogoutReset<NotificationsSlice> = () => ({});
