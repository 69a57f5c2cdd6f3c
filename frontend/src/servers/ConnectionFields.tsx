import { NumberInput } from "../components/NumberInput";
import { FieldError, type FieldsProps, invalidProps, TextField } from "./formFields";
import type { FormProtocol } from "./serverFormModel";

const protocolNotes: Record<FormProtocol, string> = {
  ssh: "✓ Secure terminal and file transfer",
  ftp: "⚠️ Unencrypted file transfer (not recommended)",
  ftps: "✓ Secure file transfer with SSL/TLS",
};

/** The server form's connection details: protocol, host, port, user and FTP's passive mode. */
export function ConnectionFields({ onProtocol, ...fields }: FieldsProps & { onProtocol: (protocol: FormProtocol) => void }) {
  const { id, form, errors, set } = fields;
  const ssh = form.protocol === "ssh";
  return (
    <>
      <h3 className="server-form-section">Connection Details</h3>
      <div className="field">
        <label htmlFor={`${id}-protocol`}>Protocol</label>
        <select
          id={`${id}-protocol`}
          className="input"
          value={form.protocol}
          onChange={(e) => onProtocol(e.target.value as FormProtocol)}
        >
          <option value="ssh">SSH (Secure Shell + SFTP)</option>
          <option value="ftp">FTP (File Transfer Protocol)</option>
          <option value="ftps">FTPS (FTP over SSL/TLS)</option>
        </select>
        <span className={form.protocol === "ftp" ? "hint protocol-note warning" : "hint protocol-note"}>
          {protocolNotes[form.protocol]}
        </span>
      </div>

      <div className="server-form-row">
        <TextField {...fields} field="host" label="Host" className="field grow" placeholder="example.com" autoComplete="off" spellCheck={false} />
        <div className="field port">
          <label htmlFor={`${id}-port`}>Port</label>
          <NumberInput
            id={`${id}-port`}
            {...invalidProps(id, errors, "port")}
            min={1}
            max={65535}
            value={form.port}
            onValueChange={(port) => set("port", port)}
          />
          <FieldError id={id} errors={errors} field="port" />
        </div>
      </div>

      <TextField {...fields} field="username" label="Username" placeholder="root" autoComplete="off" spellCheck={false} />

      {!ssh && (
        <label className="check-row">
          <input
            type="checkbox"
            checked={form.usePassiveMode}
            onChange={(e) => set("usePassiveMode", e.target.checked)}
          />
          <span>
            <span className="check-title">Use Passive Mode</span>
            <span className="hint">Recommended for connections through firewalls and NAT</span>
          </span>
        </label>
      )}
    </>
  );
}
