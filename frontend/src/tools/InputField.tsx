import type { InputHTMLAttributes } from "react";

type Props = { id: string; label: string } & InputHTMLAttributes<HTMLInputElement>;

/** A labelled input in the page's field style. */
export function InputField({ id, label, className = "input", ...input }: Props) {
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <input id={id} className={className} {...input} />
    </div>
  );
}
