import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { useAppStore } from "../store/appStore";
import { installFakeBridge } from "../test/fakeBridge";
import { folder, server } from "./fixtures";
import { ServerForm } from "./ServerForm";

const saved = server("new-1", "Web", null);

beforeEach(() => {
  useAppStore.setState({
    sessionAlive: true,
    servers: [],
    folders: [folder("prod", "Production"), folder("eu", "EU", "prod")],
    toasts: [],
    logs: [],
  });
});

const messages = () => useAppStore.getState().toasts.map((t) => t.message);
const logLines = () => useAppStore.getState().logs.map((l) => l.message);
const port = () => screen.getByLabelText("Port") as HTMLInputElement;

async function fillNew(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByLabelText("Server Name"), "  Web ");
  await user.type(screen.getByLabelText("Host"), "web.example.com");
  await user.type(screen.getByLabelText("Username"), "root");
  await user.type(screen.getByPlaceholderText("Enter password"), "s3cret");
}

describe("adding a server", () => {
  it("shows every failing field at once and sends nothing", async () => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    render(<ServerForm onClose={vi.fn()} />);
    fireEvent.change(port(), { target: { value: "70000" } });
    await user.click(screen.getByRole("button", { name: "Create Server" }));
    for (const text of [
      "Name is required",
      "Host is required",
      "Port must be between 1 and 65535",
      "Username is required",
      "Password is required",
    ]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
    expect(bridge.calls).toEqual([]);
  });

  it("brings the first field with an error into view and focuses it", async () => {
    installFakeBridge();
    const scrolled: string[] = [];
    // jsdom lays nothing out and has no scrolling of its own.
    Object.defineProperty(HTMLElement.prototype, "scrollIntoView", {
      configurable: true,
      value(this: HTMLElement) {
        scrolled.push(this.id);
      },
    });
    onTestFinished(() => void delete (HTMLElement.prototype as Partial<HTMLElement>).scrollIntoView);
    const user = userEvent.setup();
    render(<ServerForm onClose={vi.fn()} />);
    const submit = screen.getByRole("button", { name: "Create Server" });
    await user.click(submit);
    expect(screen.getByLabelText("Server Name")).toHaveFocus();
    await user.type(screen.getByLabelText("Server Name"), "Web");
    await user.type(screen.getByLabelText("Host"), "web.example.com");
    await user.type(screen.getByLabelText("Username"), "root");
    await user.click(submit);
    expect(screen.getByPlaceholderText("Enter password")).toHaveFocus();
    expect(scrolled).toEqual([screen.getByLabelText("Server Name").id, screen.getByPlaceholderText("Enter password").id]);
  });

  it("switches ports and authentication with the protocol", async () => {
    installFakeBridge();
    const user = userEvent.setup();
    render(<ServerForm onClose={vi.fn()} />);
    expect(screen.getByText("✓ Secure terminal and file transfer")).toBeInTheDocument();
    await user.click(screen.getByRole("radio", { name: /Private Key/ }));
    expect(screen.getByPlaceholderText(/BEGIN OPENSSH PRIVATE KEY/)).toBeInTheDocument();

    await user.selectOptions(screen.getByLabelText("Protocol"), "ftp");
    expect(port().value).toBe("21");
    expect(screen.getByRole("radio", { name: "Password" })).toBeChecked();
    expect(screen.getByRole("radio", { name: /Private Key/ })).toBeDisabled();
    expect(screen.getByText("SSH Only")).toBeInTheDocument();
    expect(screen.getByText("ℹ️ FTP/FTPS only supports password authentication")).toBeInTheDocument();
    expect(screen.getByText("⚠️ Unencrypted file transfer (not recommended)")).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: /Use Passive Mode/ })).toBeChecked();

    await user.selectOptions(screen.getByLabelText("Protocol"), "ftps");
    expect(screen.getByText("✓ Secure file transfer with SSL/TLS")).toBeInTheDocument();

    await user.selectOptions(screen.getByLabelText("Protocol"), "ssh");
    expect(port().value).toBe("22");
    expect(screen.getByRole("radio", { name: "Password" })).toBeChecked();
    expect(screen.getByRole("radio", { name: /Private Key/ })).toBeEnabled();
    expect(screen.queryByRole("checkbox", { name: /Use Passive Mode/ })).not.toBeInTheDocument();
  });

  it("keeps an emptied port empty, also after leaving it, and refuses it on save", async () => {
    const bridge = installFakeBridge();
    const user = userEvent.setup();
    render(<ServerForm onClose={vi.fn()} />);
    await fillNew(user);
    await user.clear(port());
    await user.tab();
    expect(port().value).toBe("");
    await user.type(port(), "44913");
    expect(port().value).toBe("44913");
    await user.clear(port());
    await user.click(screen.getByRole("button", { name: "Create Server" }));
    expect(port().value).toBe("");
    expect(screen.getByText("Port must be between 1 and 65535")).toBeInTheDocument();
    expect(bridge.calls).toEqual([]);
  });

  it("creates the server with trimmed fields and the typed port, and closes", async () => {
    const bridge = installFakeBridge({ create_server: () => saved });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<ServerForm folderId="eu" onClose={onClose} />);
    expect(screen.getByLabelText("Folder (Optional)")).toHaveValue("eu");
    const folderPicker = screen.getByLabelText("Folder (Optional)") as HTMLSelectElement;
    expect(Array.from(folderPicker.options, (o) => o.textContent)).toEqual(["No Folder (Root)", "Production", "\u00a0\u00a0└─ EU"]);
    await fillNew(user);
    await user.clear(port());
    await user.type(port(), "2222");
    await user.click(screen.getByRole("button", { name: "Create Server" }));

    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls).toEqual([
      {
        cmd: "create_server",
        args: {
          server: {
            name: "Web",
            host: "web.example.com",
            username: "root",
            port: 2222,
            authType: "password",
            protocol: "ssh",
            usePassiveMode: true,
            folderId: "eu",
            password: "s3cret",
          },
        },
      },
    ]);
    expect(useAppStore.getState().servers).toEqual([saved]);
    expect(messages()).toEqual(["Server created successfully"]);
    expect(logLines()).toEqual(['Server "Web" created successfully']);
  });

  it("stays open with the reason when the back end refuses", async () => {
    installFakeBridge({
      create_server: () => {
        throw "Database error: disk full";
      },
    });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<ServerForm onClose={onClose} />);
    await fillNew(user);
    await user.click(screen.getByRole("button", { name: "Create Server" }));

    expect(await screen.findByText("Database error: disk full")).toBeInTheDocument();
    expect(messages()).toEqual(["Failed to create server"]);
    expect(logLines()).toEqual(["Failed to create server: Database error: disk full"]);
    expect(onClose).not.toHaveBeenCalled();
    expect(useAppStore.getState().servers).toEqual([]);
    expect(screen.getByRole("button", { name: "Create Server" })).toBeEnabled();
  });

  it("refuses to save once the session has expired", async () => {
    useAppStore.setState({ sessionAlive: false });
    const bridge = installFakeBridge({ create_server: () => saved });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<ServerForm onClose={onClose} />);
    await fillNew(user);
    await user.click(screen.getByRole("button", { name: "Create Server" }));

    expect(messages()).toEqual(["Session expired. Please login again."]);
    expect(logLines()).toEqual(["Failed to save server: Session expired"]);
    expect(bridge.calls).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "Add New Server" })).toBeInTheDocument();
  });
});

describe("editing a server", () => {
  const existing = server("s1", "Web", "prod", { port: 2222, usePassiveMode: null });

  it("submits neither secret when both stay empty, so the stored ones are kept", async () => {
    const updated = { ...existing, host: "new.example.com", updatedAt: "2024-02-02 00:00:00" };
    const bridge = installFakeBridge({ update_server: () => updated });
    useAppStore.setState({ servers: [existing] });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<ServerForm server={existing} onClose={onClose} />);
    expect(screen.getByRole("dialog", { name: "Edit Server" })).toBeInTheDocument();
    expect(screen.getByText("Update server connection details")).toBeInTheDocument();
    expect(screen.getByLabelText("Folder (Optional)")).toHaveValue("prod");
    expect(screen.getByPlaceholderText("Leave empty to keep current password")).toHaveValue("");
    await user.clear(screen.getByLabelText("Host"));
    await user.type(screen.getByLabelText("Host"), "new.example.com");
    await user.click(screen.getByRole("button", { name: "Update Server" }));

    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const sent = bridge.calls[0].args;
    expect(sent.id).toBe("s1");
    expect(sent.server).toEqual({
      name: "Web",
      host: "new.example.com",
      username: "deploy",
      port: 2222,
      authType: "password",
      protocol: "ssh",
      usePassiveMode: true,
      folderId: "prod",
    });
    expect(sent.server).not.toHaveProperty("password");
    expect(sent.server).not.toHaveProperty("privateKey");
    expect(useAppStore.getState().servers).toEqual([updated]);
    expect(messages()).toEqual(["Server updated successfully"]);
    expect(logLines()).toEqual(['Server "Web" updated successfully']);
  });

  it("asks for the new secret, not to keep one, when the authentication kind changes", async () => {
    const bridge = installFakeBridge({ update_server: () => existing });
    useAppStore.setState({ servers: [existing] });
    const user = userEvent.setup();
    render(<ServerForm server={existing} onClose={vi.fn()} />);
    await user.click(screen.getByLabelText("Private Key", { selector: "input[type=radio]" }));
    expect(screen.queryByPlaceholderText("Leave empty to keep current key")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Update Server" }));
    expect(await screen.findByText("Private key is required")).toBeInTheDocument();
    expect(bridge.calls).toHaveLength(0);
  });

  it("reports a failed update in the toast and log", async () => {
    installFakeBridge({
      update_server: () => {
        throw "Not found: Server not found: s1";
      },
    });
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<ServerForm server={existing} onClose={onClose} />);
    await user.click(screen.getByRole("button", { name: "Update Server" }));
    await waitFor(() => expect(messages()).toEqual(["Failed to update server"]));
    expect(logLines()).toEqual(["Failed to update server: Not found: Server not found: s1"]);
    expect(onClose).not.toHaveBeenCalled();
  });
});
