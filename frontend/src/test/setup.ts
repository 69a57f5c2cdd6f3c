import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// A busy machine (the whole suite runs beside builds and browsers) can take
// seconds over what a quiet one takes in milliseconds; waits end on the state
// they wait for, so a generous limit costs nothing when tests pass.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete (window as { __ORVANE__?: unknown }).__ORVANE__;
});
