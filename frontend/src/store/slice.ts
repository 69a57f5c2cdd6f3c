import type { StateCreator } from "zustand";
import type { AppStore } from "./appStore";

/** One feature's part of the store: its state and the setters that change it. */
export type Slice<T> = StateCreator<AppStore, [], [], T>;

/**
 * What a slice drops at logout: the fields it resets, with their logged-out
 * values (none when it keeps everything). Stored data the slice owns and a
 * logout ends is removed here too.
 */
export type LogoutReset<T> = () => Partial<T>;
