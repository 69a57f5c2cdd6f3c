import { FolderPlus, Plus, Search } from "lucide-react";
import type { RefObject } from "react";

interface Props {
  searchRef?: RefObject<HTMLInputElement | null>;
  query: string;
  onQuery: (query: string) => void;
  onAddServer: () => void;
  onAddFolder: () => void;
}

/** Above the tree: the search box and the buttons that add a server or a folder. */
export function TreeHeader({ searchRef, query, onQuery, onAddServer, onAddFolder }: Props) {
  return (
    <div className="tree-header">
      <div className="tree-search">
        <Search size={14} className="tree-search-icon" />
        <input
          ref={searchRef}
          className="input"
          type="search"
          placeholder="Search servers... (⌘K)"
          aria-label="Search servers"
          value={query}
          onChange={(e) => onQuery(e.target.value)}
        />
      </div>
      <div className="tree-actions">
        <button type="button" className="btn btn-primary btn-small" title="Add Server" onClick={onAddServer}>
          <Plus size={14} />
          Server
        </button>
        <button type="button" className="btn btn-secondary btn-small" title="Add Folder" onClick={onAddFolder}>
          <FolderPlus size={14} />
          Folder
        </button>
      </div>
    </div>
  );
}
