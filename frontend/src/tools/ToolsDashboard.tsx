import { KeyRound, Lock, Network, Wrench } from "lucide-react";
import { type ReactNode, useState } from "react";
import type { ToolsDashboardProps } from "../components/featureViews";
import { TabStrip } from "../components/TabStrip";
import { KeyGenPage } from "./KeyGenPage";
import { PasswordPage } from "./PasswordPage";
import { PortForwardPage } from "./PortForwardPage";
import "./tools.css";

type Page = "forwarding" | "keygen" | "password";

const pages: { id: Page; label: string; icon: ReactNode }[] = [
  { id: "forwarding", label: "Port Forwarding", icon: <Network size={15} /> },
  { id: "keygen", label: "SSH Key Gen", icon: <KeyRound size={15} /> },
  { id: "password", label: "Password Generator", icon: <Lock size={15} /> },
];

export function ToolsDashboard({ sessionId, serverId, isLocal }: ToolsDashboardProps) {
  const [page, setPage] = useState<Page>(isLocal ? "keygen" : "forwarding");
  const offered = isLocal ? pages.filter((p) => p.id !== "forwarding") : pages;
  return (
    <div className="dashboard tools-dashboard">
      <header className="dashboard-header">
        <h2>
          <Wrench size={18} />
          Tools
        </h2>
        <TabStrip label="Tools" className="dashboard-pages" listClassName="dashboard-page-list">
          {offered.map((p) => (
            <button
              key={p.id}
              role="tab"
              aria-selected={page === p.id}
              className={`dashboard-page-btn${page === p.id ? " active" : ""}`}
              onClick={() => setPage(p.id)}
            >
              {p.icon}
              {p.label}
            </button>
          ))}
        </TabStrip>
      </header>
      <div className="dashboard-body">
        {page === "forwarding" && !isLocal && <PortForwardPage sessionId={sessionId} serverId={serverId} />}
        {page === "keygen" && <KeyGenPage />}
        {page === "password" && <PasswordPage />}
      </div>
    </div>
  );
}

export default ToolsDashboard;
