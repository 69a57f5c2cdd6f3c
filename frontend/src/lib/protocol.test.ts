import { describe, expect, it } from "vitest";
import { isFtpProtocol } from "./protocol";

describe("isFtpProtocol", () => {
  it.each([
    ["ftp", true],
    ["ftps", true],
    ["FTP", true],
    ["Ftps", true],
    ["ssh", false],
    ["SSH", false],
    ["sftp", false],
    ["ftp ", false],
    ["", false],
    [undefined, false],
    [null, false],
  ] as const)("%j is FTP: %s", (protocol, ftp) => {
    expect(isFtpProtocol(protocol)).toBe(ftp);
  });
});
