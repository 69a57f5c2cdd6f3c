import type { ISearchOptions } from "@xterm/addon-search";
import { ChevronDown, ChevronUp, Search, X } from "lucide-react";
import { type RefObject, useCallback, useRef, useState } from "react";
import { useShortcut } from "../components/keymap";
import { useAppStore } from "../store/appStore";
import type { Bound, Results } from "./sessionState";
import { searchDecorations } from "./terminalThemes";

interface Props {
  boundRef: RefObject<Bound | null>;
  results: Results | null;
  clearResults: () => void;
  /** Not shown (over a lost connection); what was typed stays for later. */
  hidden: boolean;
  /** Whether the search shortcut opens this bar. */
  keyEnabled: boolean;
}

/** Searches the terminal's output: a toggle button, or the bar with its field, match count and steps. */
export function TerminalSearchBar({ boundRef, results, clearResults, hidden, keyEnabled }: Props) {
  const searchInputRef = useRef<HTMLInputElement>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchText, setSearchText] = useState("");

  const openSearch = useCallback(() => {
    setSearchOpen(true);
    searchInputRef.current?.focus();
    searchInputRef.current?.select();
  }, []);

  // Only the shown tab's view takes the key; the keymap keeps it from dialogs,
  // other apps and the lock screen.
  useShortcut("terminalSearch", openSearch, keyEnabled);

  const searchOptions = (incremental: boolean): ISearchOptions => ({
    caseSensitive: false,
    wholeWord: false,
    regex: false,
    incremental,
    decorations: searchDecorations(useAppStore.getState().theme),
  });

  const onSearchChange = (text: string) => {
    setSearchText(text);
    const search = boundRef.current?.search;
    if (!search) return;
    if (text) {
      search.findNext(text, searchOptions(true));
    } else {
      boundRef.current?.clearSearch();
      clearResults();
    }
  };

  const findNext = () => {
    if (searchText) boundRef.current?.search.findNext(searchText, searchOptions(false));
  };
  const findPrevious = () => {
    if (searchText) boundRef.current?.search.findPrevious(searchText, searchOptions(false));
  };

  const closeSearch = () => {
    setSearchOpen(false);
    setSearchText("");
    clearResults();
    boundRef.current?.clearSearch();
    boundRef.current?.term.focus();
  };

  const clearSearch = () => {
    onSearchChange("");
    searchInputRef.current?.focus();
  };

  if (hidden) return null;

  if (!searchOpen) {
    return (
      <button
        type="button"
        className="terminal-search-toggle icon-btn"
        title="Search in terminal (Ctrl+F)"
        aria-label="Search in terminal (Ctrl+F)"
        onClick={openSearch}
      >
        <Search size={15} />
      </button>
    );
  }

  return (
    <div className="terminal-search" role="search">
      <div className="terminal-search-row">
        <Search size={14} className="terminal-search-icon" aria-hidden />
        <input
          ref={searchInputRef}
          autoFocus
          className="terminal-search-input"
          type="text"
          placeholder="Search terminal output..."
          aria-label="Search terminal output..."
          value={searchText}
          onChange={(e) => onSearchChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              if (e.shiftKey) findPrevious();
              else findNext();
            } else if (e.key === "Escape") {
              e.preventDefault();
              closeSearch();
            }
          }}
        />
        {searchText && results && (
          <span className="terminal-search-count" aria-live="polite">
            {results.count === 0
              ? "No matches"
              : results.index >= 0
                ? `${results.index + 1} of ${results.count}`
                : `${results.count}+ matches`}
          </span>
        )}
        <button
          type="button"
          className="icon-btn"
          title="Previous match (Shift+Enter)"
          aria-label="Previous match (Shift+Enter)"
          disabled={!searchText}
          onClick={findPrevious}
        >
          <ChevronUp size={15} />
        </button>
        <button
          type="button"
          className="icon-btn"
          title="Next match (Enter)"
          aria-label="Next match (Enter)"
          disabled={!searchText}
          onClick={findNext}
        >
          <ChevronDown size={15} />
        </button>
        {searchText && (
          <button type="button" className="terminal-search-clear" onClick={clearSearch}>
            Clear
          </button>
        )}
        <button type="button" className="icon-btn" title="Close search" aria-label="Close search" onClick={closeSearch}>
          <X size={15} />
        </button>
      </div>
      <div className="terminal-search-hint">{searchText ? "Press Enter to find next" : "Type to search"}</div>
    </div>
  );
}
