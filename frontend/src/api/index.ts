// The whole back-end surface for the views: typed commands, events and shell calls.
export { bridgePresent, errorText, osType, waitForBridge } from "./bridge";
export type { OsInfo } from "./bridge";
export * from "./types";
export * from "./profiles";
export * from "./servers";
export * from "./terminals";
export * from "./files";
export * from "./ftp";
export * from "./externalEditor";
export * from "./vault";
export * from "./tools";
export * from "./insights";
export * from "./containers";
export * from "./events";
export * from "./shell";
