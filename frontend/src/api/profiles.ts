import { invoke } from "./bridge";
import type { ProfileMetadata } from "./types";

export const checkSetupNeeded = () => invoke<boolean>("check_setup_needed");
export const checkLegacyDbExists = () => invoke<boolean>("check_legacy_db_exists");
export const getProfiles = () => invoke<ProfileMetadata[]>("get_profiles");
export const createProfile = (displayName: string, password: string) =>
  invoke<ProfileMetadata>("create_profile", { displayName, password, migrateLegacy: false });
export const loadProfile = (id: string) => invoke<void>("load_profile", { id });
export const authenticate = (password: string) => invoke<boolean>("authenticate", { password });
export const verifyMasterPassword = (password: string) => invoke<boolean>("verify_master_password", { password });
export const deleteProfile = (id: string) => invoke<void>("delete_profile", { id });
export const resetDatabase = () => invoke<void>("reset_database");
export const logout = () => invoke<void>("logout");
