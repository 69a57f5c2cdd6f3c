import { useAppStore } from "../store/appStore";

export async function copyCommand(text: string): Promise<void> {
  const toast = useAppStore.getState().addToast;
  try {
    await navigator.clipboard.writeText(text);
    toast("success", "Copied to clipboard");
  } catch {
    toast("error", "Failed to copy");
  }
}
