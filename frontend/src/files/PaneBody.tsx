import type { ReactNode } from "react";
import { ListingError } from "./ListingError";
import type { ListingFailure } from "./listings";

interface Props {
  remote: boolean;
  /** How many entries a running delete removes; 0 when none runs. */
  deleting: number;
  failure: ListingFailure | null;
  loading: boolean;
  listed: boolean;
  empty: boolean;
  onRetry: () => void;
  /** A row from the other pane is held over this one. */
  dropping: boolean;
  /** The rows, shown when there are any and nothing else takes their place. */
  children: ReactNode;
}

/** Where a pane's rows go, or what takes their place: a delete running, a failed listing, an empty or unlisted folder. */
export function PaneBody({ remote, deleting, failure, loading, listed, empty, onRetry, dropping, children }: Props) {
  return (
    <div className="fm-body">
      {deleting > 0 ? (
        <div className="centered hint">Deleting {deleting} item(s)...</div>
      ) : failure && !loading ? (
        <ListingError failure={failure} onRetry={onRetry} />
      ) : empty ? (
        // Empty only once a listing said so.
        <div className="centered hint">{loading || !listed ? "Loading files..." : "No files or folders"}</div>
      ) : (
        children
      )}
      {loading && !empty && <div className="fm-loading-bar">Loading files...</div>}
      {dropping && (
        <div className="fm-drop-hint">
          <strong>Drop to {remote ? "Upload" : "Download"}</strong>
          <span>Release to transfer the file to {remote ? "server" : "local system"}</span>
        </div>
      )}
    </div>
  );
}
