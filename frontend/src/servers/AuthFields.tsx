import type { AuthType, Server } from "../api/types";
import { FieldError, type FieldsProps, invalidProps, TextField } from "./formFields";
import { secretRequired } from "./serverFormModel";

const keyPlaceholder = "-----BEGIN OPENSSH PRIVATE KEY-----\n...\n-----END OPENSSH PRIVATE KEY-----";

/** The server form's authentication: password or (over SSH) private key, and the secret itself. */
export function AuthFields({ server, ...fields }: FieldsProps & { server?: Server }) {
  const { id, form, errors, set } = fields;
  const ssh = form.protocol === "ssh";
  const keepsSecret = !secretRequired(form, server);
  return (
    <>
      <h3 className="server-form-section">Authentication Method</h3>
      <div className="auth-choice" role="radiogroup" aria-label="Authentication Method">
        {(["password", "privateKey"] as AuthType[]).map((type) => {
          const disabled = type === "privateKey" && !ssh;
          return (
            <label key={type} className={`auth-option${form.authType === type ? " selected" : ""}${disabled ? " disabled" : ""}`}>
              <input
                type="radio"
                name={`${id}-auth`}
                value={type}
                checked={form.authType === type}
                disabled={disabled}
                onChange={() => set("authType", type)}
              />
              {type === "password" ? "Password" : "Private Key"}
              {disabled && <span className="badge">SSH Only</span>}
            </label>
          );
        })}
      </div>
      {!ssh && <p className="hint">ℹ️ FTP/FTPS only supports password authentication</p>}

      {form.authType === "password" ? (
        <TextField
          {...fields}
          field="password"
          label="Password"
          type="password"
          placeholder={keepsSecret ? "Leave empty to keep current password" : "Enter password"}
          autoComplete="new-password"
        />
      ) : (
        <div className="field">
          <label htmlFor={`${id}-key`}>Private Key</label>
          <textarea
            id={`${id}-key`}
            {...invalidProps(id, errors, "privateKey")}
            className={`${invalidProps(id, errors, "privateKey").className} key-input`}
            rows={6}
            placeholder={keepsSecret ? "Leave empty to keep current key" : keyPlaceholder}
            value={form.privateKey}
            onChange={(e) => set("privateKey", e.target.value)}
            spellCheck={false}
            autoComplete="off"
          />
          <FieldError id={id} errors={errors} field="privateKey" />
        </div>
      )}
    </>
  );
}
