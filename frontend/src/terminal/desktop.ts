import { openUrl } from "../api";
import { useAppStore } from "../store/appStore";

export const log = (level: "info" | "success" | "warning" | "error", message: string) =>
  useAppStore.getState().addLog(level, message);

/** Opens a web address with the system's handler, never inside the window. */
export function openLink(url: string) {
  openUrl(url).then(
    () => log("info", `Opened URL: ${url}`),
    () => log("error", "Failed to open URL"),
  );
}

export async function copyText(text: string) {
  if (navigator.clipboard?.writeText) {
    await navigator.clipboard.writeText(text);
    return;
  }
  // Without the asynchronous clipboard (an insecure origin) the selection route still works.
  const area = document.createElement("textarea");
  area.value = text;
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  const ok = document.execCommand?.("copy");
  area.remove();
  if (!ok) throw new Error("clipboard unavailable");
}
