import { invoke } from "./bridge";
import type { ProfileMetadata } from "./types";

export const checkSetupNeeded = (): Promise<boolean> => invoke("check_setup_needed");
export const checkLegacyDbExists = (): Promise<boolean> => invoke("check_legacy_db_exists");
export const getProfiles = (): Promise<ProfileMetadata[]> => invoke("get_profiles");
export const createProfile = (displayName: string, password: string): Promise<ProfileMetadata> =>
  invoke("create_profile", { displayName, password, migrateLegacy: false });
export const loadProfile = (id: string): Promise<void> => invoke("load_profile", { id });
export const authenticate = (password: string): Promise<boolean> => invoke("authenticate", { password });
export const verifyMasterPassword = (password: string): Promise<boolean> =>
  invoke("verify_master_password", { password });
export const deleteProfile = (id: string): Promise<void> => invoke("delete_profile", { id });
export const resetDatabase = (): Promise<void> => invoke("reset_database");
export const logout = (): Promise<void> => invoke("logout");
