import { RefreshCw, TriangleAlert } from "lucide-react";
import type { ListingFailure } from "./listings";

/** Where the rows would be: why the folder could not be listed, and a way to list it again. */
export function ListingError({ failure, onRetry }: { failure: ListingFailure; onRetry: () => void }) {
  return (
    <div className="fm-error" role="alert">
      <div className="fm-error-card">
        <TriangleAlert size={22} className="fm-error-icon" aria-hidden />
        <strong>Could not load this folder</strong>
        <span className="fm-error-path">{failure.path}</span>
        <p className="fm-error-text">{failure.error}</p>
        <button type="button" className="btn btn-secondary" onClick={onRetry}>
          <RefreshCw size={14} aria-hidden />
          Retry
        </button>
      </div>
    </div>
  );
}
