/** The inline failure line of a form; renders nothing without a message. */
export function FormError({ message }: { message: string | null | undefined }) {
  if (!message) return null;
  return (
    <p className="error-text form-error" role="alert">
      {message}
    </p>
  );
}
