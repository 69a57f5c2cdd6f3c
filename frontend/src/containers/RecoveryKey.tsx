import { Fragment } from "react";

/**
 * The recovery key as the user copies it by hand: each group with its joining
 * hyphen is one unit that never wraps, so a line ends only between groups and
 * no group is read as two.
 */
export function RecoveryKey({ value }: { value: string }) {
  const groups = value.split("-");
  return (
    <code className="containers-key recovery-key">
      {groups.map((group, i) => (
        <Fragment key={i}>
          {i > 0 && <wbr />}
          <span style={{ whiteSpace: "nowrap" }}>{i < groups.length - 1 ? `${group}-` : group}</span>
        </Fragment>
      ))}
    </code>
  );
}
