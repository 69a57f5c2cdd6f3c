import type { LogoutReset, Slice } from "./slice";
import { legacyKeys, removeKey } from "./storage";

export interface AuthSlice {
  isAuthenticated: boolean;
  profileName: string | null;
  sessionAlive: boolean;
  isLocked: boolean;
  setAuthenticated: (authenticated: boolean, profileName?: string | null) => void;
  setLocked: (locked: boolean) => void;
}

export const createAuthSlice: Slice<AuthSlice> = (set) => ({
  isAuthenticated: false,
  profileName: null,
  sessionAlive: false,
  isLocked: false,
  setAuthenticated: (authenticated, profileName = null) =>
    set({ isAuthenticated: authenticated, sessionAlive: authenticated, profileName: authenticated ? profileName : null }),
  setLocked: (locked) => set({ isLocked: locked }),
});

export const authOnLogout: LogoutReset<AuthSlice> = () => {
  for (const key of legacyKeys) removeKey(key);
  return { isAuthenticated: false, sessionAlive: false, profileName: null, isLocked: false };
};
