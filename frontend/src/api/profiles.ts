import { invoke } from "./bridge";
import type { ProfileMetadata } from "./types";

export const checkSetupNeeded = (): Promise<boolean> => invoke("check_setup_needed");
export const getProfiles = (): Promise<ProfileMetadata[]> => invoke("get_profiles");
export const createProfile = (displayName: string, password: string): Promise<ProfileMetadata> =>
  invoke("create_profile", { displayName, password, migrateLegacy: false });
export const loadProfile = (id: string): Promise<null> => invoke("load_profile", { id });
export const authenticate = (password: string): Promise<boolean> => invoke("authenticate", { password });
export const verifyMasterPassword = (password: string): Promise<boolean> =>
  invoke("verify_master_password", { password });
export const deleteProfile = (id: string): Promise<null> => invoke("delete_profile", { id });
export const resetDatabase = (): Promise<null> => invoke("reset_database");
export const logout = (): Promise<null> => invoke("logout");
