// Which protocol a saved server (and a file-manager tab opened on it) speaks.

/**
 * "ftp" and "ftps", in any letter case, browse over FTP; anything else,
 * absent included, is an SSH server browsed over SFTP.
 */
export function isFtpProtocol(protocol: string | null | undefined): boolean {
  const p = (protocol ?? "").toLowerCase();
  return p === "ftp" || p === "ftps";
}
