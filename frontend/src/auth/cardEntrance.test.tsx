import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, it } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { LoginScreen } from "./LoginScreen";

const ada = { id: "ada", displayName: "Ada", lastUsedAt: "2025-06-01T10:00:00Z", dbPath: "/a.db" };
const stillCard = () => document.querySelector(".auth-card")!.classList.contains("at-start");

it("draws the page's first card still and the cards after it rising", async () => {
  installFakeBridge({ get_profiles: () => [ada], load_profile: () => null });
  const user = userEvent.setup();
  const first = render(<LoginScreen initialProfiles={[ada]} />);
  expect(stillCard()).toBe(true);
  // Drawn again, the first card stays still: a rise begun late would jolt it.
  await user.click(screen.getByRole("button", { name: /Ada/ }));
  await screen.findByText("Enter your master password to unlock");
  expect(stillCard()).toBe(true);
  first.unmount();

  render(<LoginScreen initialProfiles={[ada]} />);
  expect(stillCard()).toBe(false);
});
