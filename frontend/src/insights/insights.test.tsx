import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CurrentMetrics, Service, SystemInfo } from "../api/types";
import { installFakeBridge } from "../test/fakeBridge";
import { resetStore, toastTexts } from "../test/workspaceFixtures";
import { InsightsDashboard } from "./InsightsDashboard";

type Handlers = Parameters<typeof installFakeBridge>[0];

const info: SystemInfo = {
  os_version: "Debian GNU/Linux 13",
  cpu_model: "Test CPU",
  cpu_count: 8,
  total_memory: "15.52 GB",
  total_swap: "2 GB",
  kernel_name: "Linux",
  kernel_release: "6.12.0",
  kernel_version: "#1 SMP PREEMPT_DYNAMIC Debian 6.12.0-1 (2026-01-01) x86_64 and a long tail",
  architecture: "x86_64",
  hostname: "box",
  uptime: "3 days",
  boot_time: "2026-12-12 10:00",
  logged_in_user: "ada",
  user_group: "staff",
  network_interfaces: [{ name: "eth0", ip_address: "10.0.0.2", cidr: "10.0.0.2/24" }],
};

const metrics = (cpu = 12.34): CurrentMetrics => ({
  cpu_percent: cpu,
  memory_percent: 50,
  memory_used: 1024 ** 3,
  memory_total: 2 * 1024 ** 3,
  swap_percent: 0,
  swap_used: 0,
  swap_total: 1536,
  network_in_rate: 2048,
  network_out_rate: 0,
});

const service = (name: string, active_state: string, description = `${name} daemon`): Service => ({
  name,
  load_state: "loaded",
  active_state,
  sub_state: active_state === "active" ? "running" : "dead",
  description,
});

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const count = (bridge: ReturnType<typeof installFakeBridge>, cmd: string) => bridge.names().filter((n) => n === cmd).length;
const samples = (chart: string) =>
  Number(screen.getByRole("figure", { name: chart }).querySelector("path")?.getAttribute("data-samples"));

function install(handlers: Handlers = {}) {
  return installFakeBridge({
    insights_check_os_support: () => ({ type: "Debian" }),
    insights_get_system_info: () => info,
    insights_get_current_metrics: () => metrics(),
    ...handlers,
  });
}

async function mount(handlers: Handlers = {}, isActive = true) {
  const bridge = install(handlers);
  const view = render(<InsightsDashboard sessionId="ssh-7" serverId="srv" isActive={isActive} />);
  await settle();
  return { bridge, ...view };
}

beforeEach(() => {
  vi.useFakeTimers();
  resetStore();
  sessionStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe("starting", () => {
  it("shows the loading text until the system information arrives, then the overview", async () => {
    let answer!: (i: SystemInfo) => void;
    install({ insights_get_system_info: () => new Promise<SystemInfo>((r) => (answer = r)) });
    render(<InsightsDashboard sessionId="ssh-7" serverId="srv" isActive />);
    await settle();
    expect(screen.getByText("Loading server insights...")).toBeInTheDocument();
    await act(async () => answer(info));
    expect(screen.getByRole("heading", { name: "Server Insights" })).toBeInTheDocument();
    const system = within(screen.getByRole("region", { name: "System" }));
    expect(system.getByText("ada (staff)")).toBeInTheDocument();
    expect(within(screen.getByRole("region", { name: "Kernel" })).getByTitle(info.kernel_version)).toBeInTheDocument();
    expect(screen.getByText("10.0.0.2/24")).toBeInTheDocument();
  });

  it.each([
    ["insights_check_os_support", "no shell", "Error", "Failed to detect OS: no shell"],
    ["insights_get_system_info", "cat: Permission denied", "Permission Denied", "Failed to load system info: cat: Permission denied"],
  ])("shows the error page when %s fails", async (cmd, error, title, text) => {
    await mount({
      [cmd]: () => {
        throw error;
      },
    });
    const page = screen.getByRole("alert");
    expect(within(page).getByRole("heading")).toHaveTextContent(title);
    expect(page).toHaveTextContent(text);
    expect(page.textContent?.includes("Some system information requires elevated privileges.")).toBe(title === "Permission Denied");
  });

  it("uses system information cached for this session under two minutes, and drops it on leaving", async () => {
    const now = Date.now();
    sessionStorage.setItem("system_info_ssh-7", JSON.stringify({ ...info, hostname: "cached-box" }));
    sessionStorage.setItem("system_info_ssh-7_time", String(now - 119000));
    const { bridge, unmount } = await mount();
    expect(count(bridge, "insights_get_system_info")).toBe(0);
    expect(screen.getByText("cached-box")).toBeInTheDocument();
    unmount();
    expect(sessionStorage.getItem("system_info_ssh-7")).toBeNull();
    expect(sessionStorage.getItem("system_info_ssh-7_time")).toBeNull();
  });

  it("reads afresh when the cache is two minutes old, and caches what it read", async () => {
    sessionStorage.setItem("system_info_ssh-7", JSON.stringify(info));
    sessionStorage.setItem("system_info_ssh-7_time", String(Date.now() - 120000));
    const { bridge } = await mount();
    expect(count(bridge, "insights_get_system_info")).toBe(1);
    expect(JSON.parse(sessionStorage.getItem("system_info_ssh-7")!)).toEqual(info);
    expect(Number(sessionStorage.getItem("system_info_ssh-7_time"))).toBeGreaterThan(Date.now() - 1000);
  });
});

describe("metrics polling", () => {
  it("polls 100 ms after the start, then at the chosen interval, and shows the figures", async () => {
    const { bridge } = await mount();
    expect(count(bridge, "insights_get_current_metrics")).toBe(0);
    await settle(100);
    expect(count(bridge, "insights_get_current_metrics")).toBe(1);
    await settle(9999);
    expect(count(bridge, "insights_get_current_metrics")).toBe(1);
    await settle(1);
    expect(count(bridge, "insights_get_current_metrics")).toBe(2);
    expect(within(screen.getByRole("region", { name: "CPU Usage" })).getByText("12.3%")).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "Memory Usage" })).toHaveTextContent("1 GB / 2 GB");
    expect(screen.getByRole("region", { name: "Swap Usage" })).toHaveTextContent("0 Bytes / 1.5 KB");
    expect(screen.getByRole("region", { name: "Network I/O" })).toHaveTextContent("↓ 2 KB/s↑ 0 Bytes/s");
    const names = [...screen.getByRole("figure", { name: "Network I/O chart" }).querySelectorAll("title")].map((t) => t.textContent);
    expect(names).toEqual(["Download", "Upload"]);
  });

  it("keeps the newest 60 samples of each series", async () => {
    let cpu = 0;
    await mount({ insights_get_current_metrics: () => metrics(++cpu) });
    fireEvent.change(screen.getByLabelText("Refresh:"), { target: { value: "1000" } });
    await settle(100 + 60 * 1000);
    expect(cpu).toBe(61);
    for (const chart of ["CPU Usage chart", "Memory Usage chart", "Swap Usage chart", "Network I/O chart"]) {
      expect(samples(chart)).toBe(60);
    }
  });

  it("does not poll while the tab is hidden", async () => {
    const { bridge, rerender } = await mount({}, false);
    await settle(30000);
    expect(count(bridge, "insights_get_current_metrics")).toBe(0);
    rerender(<InsightsDashboard sessionId="ssh-7" serverId="srv" isActive />);
    await settle(100);
    expect(count(bridge, "insights_get_current_metrics")).toBe(1);
  });

  // The back end's own texts: a session that is gone or a server that stopped answering
  // starts the reconnection; a failure of one reading keeps the polling on.
  it.each([
    ["SSH error: Connection lost: ssh-7", true],
    ["SSH error: Failed to open channel: the connection was lost", true],
    ["SSH error: Failed to execute command: the server stopped answering", true],
    ["SSH error: The server did not answer within 10 s", true],
    ["Not found: SSH session not found: ssh-7", true],
    ["IO error: Broken pipe", true],
    ["Permission denied reading /proc/stat", false],
    ["SSH error: Failed to execute command: Permission denied", false],
    ["SSH error: Failed to parse command output: invalid UTF-8 at byte 3", false],
    ["SSH error: Command output exceeds 1048576 bytes: cat /proc/stat", false],
  ])("a metrics failure %j means a lost connection: %s", async (error, lost) => {
    const { bridge } = await mount({
      insights_get_current_metrics: () => {
        throw error;
      },
    });
    await settle(100);
    expect(screen.queryByText("Reconnecting...") !== null).toBe(lost);
    if (lost) return;
    await settle(20000);
    expect(count(bridge, "insights_get_current_metrics")).toBe(3);
  });

  it("tries three times after an SSH failure, then offers a retry that can bring it back", async () => {
    const { bridge } = await mount({
      insights_get_current_metrics: () => {
        throw "SSH error: Failed to open channel: the connection was closed";
      },
    });
    await settle(100);
    expect(screen.getByText("Reconnecting...")).toBeInTheDocument();
    for (const n of [1, 2, 3]) {
      await settle(5000);
      expect(count(bridge, "insights_get_current_metrics")).toBe(1 + n);
      if (n < 3) expect(screen.getByRole("status")).toHaveTextContent(`Attempting to reconnect (${n}/3)...`);
    }
    expect(screen.getByRole("alert")).toHaveTextContent("Connection Lost");
    expect(screen.getByRole("alert")).toHaveTextContent("SSH error: Failed to open channel: the connection was closed");
    await settle(60000);
    expect(count(bridge, "insights_get_current_metrics")).toBe(4);

    bridge.handlers.insights_get_current_metrics = () => metrics(40);
    fireEvent.click(screen.getByRole("button", { name: "Retry Connection" }));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("40.0%")).toBeInTheDocument();
    await settle(100 + 10000);
    expect(count(bridge, "insights_get_current_metrics")).toBe(7);
  });

  it("says when a reading could not be taken, keeps polling, and clears it on the next answer", async () => {
    const refused = "SSH error: Failed to open channel: the server allows no more sessions on this connection";
    const { bridge } = await mount({
      insights_get_current_metrics: () => {
        throw refused;
      },
    });
    await settle(100);
    const banner = screen.getByRole("alert");
    expect(banner).toHaveTextContent("Metrics unavailable");
    expect(banner).toHaveTextContent(refused);
    expect(screen.queryByText("Reconnecting...")).toBeNull();

    bridge.handlers.insights_get_current_metrics = () => metrics(40);
    await settle(10000);
    expect(count(bridge, "insights_get_current_metrics")).toBe(2);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("40.0%")).toBeInTheDocument();
  });

  it("stops a pending reconnection when the view goes", async () => {
    const { bridge, unmount } = await mount({
      insights_get_current_metrics: () => {
        throw "connection reset";
      },
    });
    await settle(100);
    unmount();
    await settle(30000);
    expect(count(bridge, "insights_get_current_metrics")).toBe(1);
  });
});

describe("services", () => {
  const list = [service("nginx", "active", "Web server"), service("cron", "inactive"), service("broken", "failed")];

  async function openServices(handlers: Handlers = {}) {
    const view = await mount({ insights_list_services: () => list, ...handlers });
    fireEvent.click(screen.getByRole("tab", { name: "Services" }));
    await settle();
    return view;
  }
  const rowNames = () =>
    screen
      .getAllByRole("row")
      .slice(1)
      .map((r) => r.querySelector("td")?.textContent);

  it("filters by state and searches name and description", async () => {
    await openServices();
    expect(rowNames()).toEqual(["nginx", "cron", "broken"]);
    fireEvent.click(screen.getByRole("button", { name: "Failed" }));
    expect(rowNames()).toEqual(["broken"]);
    fireEvent.click(screen.getByRole("button", { name: "All" }));
    fireEvent.change(screen.getByPlaceholderText("Search services..."), { target: { value: "WEB" } });
    expect(rowNames()).toEqual(["nginx"]);
    fireEvent.change(screen.getByPlaceholderText("Search services..."), { target: { value: "zzz" } });
    expect(screen.getByText("No services found")).toBeInTheDocument();
  });

  it.each([
    ["nginx", "Stop", true],
    ["nginx", "Disable", true],
    ["nginx", "Restart", false],
    ["cron", "Start", false],
    ["cron", "Enable", false],
  ])("%s: %s asks first: %s", async (name, label, asks) => {
    const { bridge } = await openServices({ insights_execute_service_action: () => null });
    const row = screen.getAllByRole("row").find((r) => r.querySelector("td")?.textContent === name)!;
    fireEvent.click(within(row).getByRole("button", { name: label }));
    if (asks) {
      const dialog = screen.getByRole("dialog", { name: "Confirm Action" });
      expect(dialog).toHaveTextContent(`Are you sure you want to ${label.toLowerCase()} the service ${name}?`);
      expect(bridge.names()).not.toContain("insights_execute_service_action");
      fireEvent.click(within(dialog).getByRole("button", { name: "Confirm" }));
    }
    await settle();
    expect(bridge.calls.filter((c) => c.cmd === "insights_execute_service_action").map((c) => c.args)).toEqual([
      { sessionId: "ssh-7", action: label.toLowerCase(), serviceName: name },
    ]);
    expect(count(bridge, "insights_list_services")).toBe(1);
    await settle(1000);
    expect(count(bridge, "insights_list_services")).toBe(2);
  });

  it("disables a row's buttons while its action runs, and shows a failed action", async () => {
    let fail!: (e: unknown) => void;
    await openServices({
      insights_execute_service_action: () => new Promise((_, reject) => (fail = reject)),
    });
    const row = () => screen.getAllByRole("row").find((r) => r.querySelector("td")?.textContent === "cron")!;
    fireEvent.click(within(row()).getByRole("button", { name: "Start" }));
    await settle();
    for (const b of within(row()).getAllByRole("button")) expect(b).toBeDisabled();
    await act(async () => fail("sudo: a password is required"));
    for (const b of within(row()).getAllByRole("button")) expect(b).toBeEnabled();
    expect(toastTexts()).toEqual(["error: Failed to start service: sudo: a password is required"]);
  });
});

describe("a list that could not be read", () => {
  const refused = "SSH error: Failed to open channel: the server allows no more sessions on this connection";
  it.each([
    ["Services", "insights_list_services", "Failed to load services: ", "No services found", "Refresh services"],
    ["Network", "insights_list_network_connections", "Failed to load connections: ", "No connections found", "Retry"],
  ])("%s shows the error in place of an empty list, and reloads", async (tab, cmd, prefix, empty, reload) => {
    const { bridge } = await mount({
      [cmd]: () => {
        throw refused;
      },
    });
    fireEvent.click(screen.getByRole("tab", { name: tab }));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent(prefix + refused);
    expect(screen.queryByText(empty)).toBeNull();

    bridge.handlers[cmd] = () => [];
    fireEvent.click(screen.getByRole("button", { name: reload }));
    await settle();
    expect(count(bridge, cmd)).toBe(2);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText(empty)).toBeInTheDocument();
  });
});

describe("network", () => {
  it("lists, counts and searches the connections", async () => {
    await mount({
      insights_list_network_connections: () => [
        { protocol: "tcp", local_address: "0.0.0.0:22", remote_address: "*:*", state: "LISTEN", process: "sshd" },
        { protocol: "tcp", local_address: "10.0.0.2:22", remote_address: "10.0.0.9:5000", state: "ESTAB", process: "sshd" },
        { protocol: "udp", local_address: "0.0.0.0:68", remote_address: "*:*", state: "UNCONN", process: "dhclient" },
      ],
    });
    fireEvent.click(screen.getByRole("tab", { name: "Network" }));
    await settle();
    expect(screen.getByText("3 connections")).toBeInTheDocument();
    expect(screen.getByText("LISTEN")).toHaveStyle({ color: "#3b82f6" });
    fireEvent.change(screen.getByPlaceholderText("Search connections..."), { target: { value: "dhclient" } });
    expect(screen.getByText("1 connections")).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText("Search connections..."), { target: { value: "nothing" } });
    expect(screen.getByText("No connections found")).toBeInTheDocument();
  });
});
