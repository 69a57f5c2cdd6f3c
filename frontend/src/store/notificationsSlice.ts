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
  // A repeat of a toast on screen is that toast again, counted and moved to the
  // newest place: a burst of one error is one toast.
  addToast: (type, message, duration = 5000) => {
    const toasts = get().toasts;
    const same = toasts.find((t) => t.type === type && t.message === message);
    const toast = same
      ? { ...same, duration, count: same.count + 1 }
      : { id: timedId("toast-"), type, message, duration, count: 1 };
    set({ toasts: [...toasts.filter((t) => t !== same), toast] });
  },
  removeToast: (id) => set({ toasts: get().toasts.filter((t) => t.id !== id) }),
  addLog: (level, message) =>
    set({ logs: [...get().logs, { id: timedId("log-"), timestamp: new Date(), level, message }] }),
  clearLogs: () => set({ logs: [] }),
});

/** The log and the toasts of the logout itself stay in view. */
export const notificationsOnLogout: LogoutReset<NotificationsSlice> = () => ({});
