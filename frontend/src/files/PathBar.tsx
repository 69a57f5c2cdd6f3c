import { Check, ChevronRight, Pencil, X } from "lucide-react";
import { type CSSProperties, useLayoutEffect, useMemo, useRef, useState } from "react";
import { pathSegments } from "./model";
import { useElementWidth, useRem } from "./useColumnForm";

/**
 * The crumbs of the pane's folder, or the box to type one. It lives as long as
 * its pane, so a listing landing while the box is open leaves the box and its text alone.
 */
export function PathBar({ path, onNavigate }: { path: string; onNavigate: (path: string) => void }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(path);
  const segments = useMemo(() => pathSegments(path), [path]);
  const nav = useRef<HTMLElement>(null);
  const crumbs = useRef<HTMLDivElement>(null);
  // The room the crumbs have: the bar's width and the zoom (which grows the crumbs, not the bar).
  const width = useElementWidth(nav, editing);
  const rem = useRem();
  // The folders left out at the start of the path, so that the rest shows whole on
  // one line; when the current folder's name alone does not fit beside the root, it
  // takes a line of its own below (`alone`), wrapped there if need be. Found again
  // from none left out whenever the path or the room changes.
  const room = `${path}|${width}|${rem}`;
  const [fit, setFit] = useState({ room, skipped: 0, alone: false });
  const skipped = fit.room === room ? fit.skipped : 0;
  const alone = fit.room === room && fit.alone;
  useLayoutEffect(() => {
    const el = crumbs.current;
    if (!el) return;
    const over = !alone && el.scrollWidth > el.clientWidth + 1;
    const more = over && skipped < segments.length - 1;
    if (fit.room !== room || over) setFit({ room, skipped: more ? skipped + 1 : skipped, alone: over && !more });
  });
  const submit = () => {
    const target = text.trim();
    setEditing(false);
    if (target && target !== path) onNavigate(target);
  };
  if (editing) {
    return (
      <div className="fm-pathbar editing">
        <input
          className="input fm-path-input"
          aria-label="Path"
          value={text}
          autoFocus
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              e.stopPropagation();
              submit();
            } else if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              setEditing(false);
            }
          }}
        />
        <button className="icon-btn small" aria-label="Go to path" onClick={submit}>
          <Check size={14} />
        </button>
        <button className="icon-btn small" aria-label="Cancel editing" onClick={() => setEditing(false)}>
          <X size={14} />
        </button>
      </div>
    );
  }
  // The bar asks for room to show the current folder's name whole beside the root,
  // the "…" and the edit button (the font is monospace: a character is a ch).
  const current = segments.length ? [...segments[segments.length - 1].name].length : 0;
  return (
    <div className={alone ? "fm-pathbar alone" : "fm-pathbar"} style={{ "--fm-folder-chars": current } as CSSProperties}>
      <nav className="fm-crumbs" aria-label="Breadcrumb" ref={nav}>
        <button className="fm-crumb" aria-label="Root" onClick={() => onNavigate("/")}>
          /
        </button>
        {/* What was left out, said plainly rather than shown as a cut name. */}
        {skipped > 0 && (
          <span className="fm-crumbs-more" title={segments[skipped - 1].path}>
            …
          </span>
        )}
        <div className="fm-crumbs-fit" ref={crumbs}>
          {segments.slice(skipped).map((s) => (
            <span key={s.path} className="fm-crumb-wrap">
              <ChevronRight size={12} className="fm-crumb-sep" />
              <button className="fm-crumb" title={s.name} onClick={() => onNavigate(s.path)}>
                <span className="fm-crumb-name">{s.name}</span>
              </button>
            </span>
          ))}
        </div>
      </nav>
      {/* Outside the crumbs, so it stays put however long the path grows. */}
      <button
        className="icon-btn small fm-path-edit"
        title="Edit path manually"
        aria-label="Edit path manually"
        onClick={() => {
          setText(path);
          setEditing(true);
        }}
      >
        <Pencil size={13} />
      </button>
    </div>
  );
}
