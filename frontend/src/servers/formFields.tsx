import type { InputHTMLAttributes } from "react";
import type { ServerFormErrors, ServerFormState } from "./serverFormModel";
import type { SetField } from "./useServerForm";

/** What a group of the server form's fields takes: the ids' stem, the values and their errors. */
export interface FieldsProps {
  id: string;
  form: ServerFormState;
  errors: ServerFormErrors;
  set: SetField;
}

type Field = keyof ServerFormErrors;

/** A field's class and its error's wiring for assistive technology. */
export function invalidProps(id: string, errors: ServerFormErrors, field: Field) {
  return {
    className: errors[field] ? "input invalid" : "input",
    "aria-invalid": !!errors[field],
    "aria-describedby": errors[field] ? `${id}-${field}-error` : undefined,
  };
}

/** The error under a field, when it has one. */
export function FieldError({ id, errors, field }: { id: string; errors: ServerFormErrors; field: Field }) {
  return errors[field] ? (
    <p id={`${id}-${field}-error`} className="error-text" role="alert">
      {errors[field]}
    </p>
  ) : null;
}

type TextFieldProps = FieldsProps & {
  field: "name" | "host" | "username" | "password";
  label: string;
  /** The box's class: "field" unless it shares a row. */
  className?: string;
} & Pick<InputHTMLAttributes<HTMLInputElement>, "type" | "placeholder" | "autoComplete" | "spellCheck">;

/** A labelled one-line field of the form, with its error. */
export function TextField({ id, form, errors, set, field, label, className = "field", ...input }: TextFieldProps) {
  return (
    <div className={className}>
      <label htmlFor={`${id}-${field}`}>{label}</label>
      <input
        id={`${id}-${field}`}
        {...invalidProps(id, errors, field)}
        {...input}
        value={form[field]}
        onChange={(e) => set(field, e.target.value)}
      />
      <FieldError id={id} errors={errors} field={field} />
    </div>
  );
}
