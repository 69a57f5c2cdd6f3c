import type { Kind } from "./kinds";
import { kinds } from "./kinds";

/** The empty list's invitation to make the first record of a kind. */
export function CreateFirst({ kind, onCreate }: { kind: Kind; onCreate: () => void }) {
  const { singular } = kinds[kind];
  return (
    <>
      <p className="hint">Create your first {singular.toLowerCase()} to get started</p>
      <button className="btn btn-secondary" onClick={onCreate}>
        Create {singular}
      </button>
    </>
  );
}
