import { rateStrength } from "./passwordStrength";
import "./auth.css";

export function PasswordStrength({ password }: { password: string }) {
  if (!password) return null;
  const { label, bars } = rateStrength(password);
  return (
    <div className={`strength strength-${label.toLowerCase()}`} data-testid="password-strength">
      <div className="strength-bars" aria-hidden="true">
        {[1, 2, 3, 4].map((n) => (
          <span key={n} className={n <= bars ? "strength-bar filled" : "strength-bar"} />
        ))}
      </div>
      <span className="strength-text">Password strength: {label}</span>
    </div>
  );
}
