import { type InputHTMLAttributes, useState } from "react";

/** A number field's text as a number: NaN while it is empty or holds no number. */
export function fieldNumber(text: string): number {
  return text.trim() === "" ? NaN : Number(text);
}

const shown = (n: number) => (Number.isFinite(n) ? String(n) : "");

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value" | "onChange"> & {
  value: number;
  /** NaN while the field is empty or holds no number: the owner checks it when the form is saved. */
  onValueChange: (value: number) => void;
};

/**
 * A number field that can be emptied. The text stays as typed: an emptied
 * field is not filled with a number that the next keys would then follow
 * ("0" and 44913 giving "044913"). A value set from outside — a reset, a
 * protocol's own port — replaces the text.
 */
export function NumberInput({ value, onValueChange, ...input }: Props) {
  const [text, setText] = useState(() => shown(value));
  const [seen, setSeen] = useState(value);
  if (!Object.is(value, seen)) {
    setSeen(value);
    if (!Object.is(fieldNumber(text), value)) setText(shown(value));
  }
  return (
    <input
      {...input}
      type="number"
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        onValueChange(fieldNumber(e.target.value));
      }}
    />
  );
}
