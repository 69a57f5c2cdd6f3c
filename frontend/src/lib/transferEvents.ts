import { onTransferComplete, onTransferProgress } from "../api/events";
import { useAppStore } from "../store/appStore";

const unitFactor: Record<string, number> = { b: 1, kb: 1024, mb: 1048576, gb: 1073741824, tb: 1099511627776 };

/** "1.5 MB/s" → bytes per second; 0 for anything else. */
export function parseSpeed(text: unknown): number {
  if (typeof text !== "string") return 0;
  const m = /^\s*(\d+(?:\.\d+)?)\s*([kmgt]?b)\/s\s*$/i.exec(text);
  return m ? parseFloat(m[1]) * unitFactor[m[2].toLowerCase()] : 0;
}

/** The page-wide transfer events; returns a function that unsubscribes them all. */
export async function subscribeTransferEvents(): Promise<() => void> {
  const store = useAppStore.getState;
  const offs = await Promise.all([
    onTransferProgress((p) =>
      store().updateTransfer(p.transfer_id, {
        progress: p.progress,
        transferred: p.bytes_transferred,
        speed: parseSpeed(p.speed),
        status: "active",
      }),
    ),
    onTransferComplete((p) => {
      store().updateTransfer(p.transfer_id, { status: "complete", progress: 100 });
      store().addLog("success", `Transfer completed: ${p.transfer_id}`);
    }),
  ]);
  return () => offs.forEach((off) => off());
}
