import { onExternalFileChanged } from "../api/events";
import { useBridgeEvent } from "../lib/useBridgeEvent";
import { handleExternalFileChanged } from "./externalSync";

/** While logged in: a change made in the external editor asks before it is uploaded. */
export function useExternalFileChanges(): void {
  useBridgeEvent(onExternalFileChanged, (p) => void handleExternalFileChanged(p));
}
