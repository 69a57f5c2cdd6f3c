/** The inline failure line of the sign-in forms; renders nothing without a message. */
export function AuthError({ message }: { message: string | null | undefined }) {
  if (!message) return null;
  return (
    <p className="error-text auth-error" role="alert">
      {message}
    </p>
  );
}
