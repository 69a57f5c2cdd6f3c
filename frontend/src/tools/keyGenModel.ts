import type { SSHKeyGenOptions } from "../api/types";

export const defaultKeyOptions: SSHKeyGenOptions = { keyType: "rsa", keySize: 4096, comment: "", passphrase: "" };

export const keyTypes = [
  { value: "rsa", label: "RSA (Recommended)", hint: "RSA is widely supported and secure" },
  { value: "ed25519", label: "ED25519 (Modern)", hint: "ED25519 is faster and more secure than RSA" },
  { value: "ecdsa", label: "ECDSA", hint: "ECDSA offers good security with smaller keys" },
  { value: "dsa", label: "DSA (Legacy)", hint: "DSA is deprecated, use RSA or ED25519 instead" },
];

export const rsaSizes = [
  { value: 2048, label: "2048 bits" },
  { value: 3072, label: "3072 bits" },
  { value: 4096, label: "4096 bits (Recommended)" },
];

/** The picker's suggested name, the same for every type: ssh reads the type from the key itself. */
export const keyFileName = (isPrivate: boolean) => (isPrivate ? "id_rsa" : "id_rsa.pub");

/** The passphrase meter: a label, a percentage and its colour class. */
export function passphraseStrength(passphrase: string): { label: string; percent: number; tone: string } {
  const n = passphrase.length;
  const [label, percent] = n < 8 ? ["Weak", 25] : n < 12 ? ["Fair", 50] : n < 16 ? ["Good", 75] : ["Strong", 100];
  return { label, percent, tone: percent >= 75 ? "success" : percent >= 50 ? "info" : "warning" };
}

/** Only a program that could not start means it is missing; "ssh-keygen failed: ..." carries its own reason. */
export function keygenFailure(error: string): string {
  return error.startsWith("Failed to execute ssh-keygen")
    ? "ssh-keygen not found. Please install OpenSSH tools."
    : `Failed to generate SSH key: ${error}`;
}
