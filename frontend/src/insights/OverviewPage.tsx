import { Clock, Cpu, HardDrive, MemoryStick, Network, Server } from "lucide-react";
import type { ReactNode } from "react";
import type { CurrentMetrics, SystemInfo } from "../api/types";
import { formatAmount } from "../lib/format";
import { LineChart } from "./LineChart";
import type { MetricHistory } from "./metricsModel";

function InfoCard({ title, icon, rows }: { title: string; icon: ReactNode; rows: [string, string][] }) {
  return (
    <section className="insights-card" aria-label={title}>
      <h4>
        {icon}
        {title}
      </h4>
      <dl>
        {rows.map(([name, value]) => (
          <div key={name} className="insights-row">
            <dt>{name}</dt>
            <dd title={value}>{value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

const percent = (value: number | undefined) => `${(value ?? 0).toFixed(1)}%`;

function ChartCard({ title, value, detail, children }: { title: string; value: string; detail?: string; children: ReactNode }) {
  return (
    <section className="insights-card insights-chart" aria-label={title}>
      <div className="insights-chart-head">
        <h4>{title}</h4>
        <div className="insights-chart-value">
          <strong>{value}</strong>
          {detail && <span className="hint">{detail}</span>}
        </div>
      </div>
      {children}
    </section>
  );
}

const usedOfTotal = (used = 0, total = 0) => `${formatAmount(used)} / ${formatAmount(total)}`;

export function OverviewPage({
  info,
  metrics,
  history,
}: {
  info: SystemInfo;
  metrics: CurrentMetrics | null;
  history: MetricHistory;
}) {
  return (
    <div className="insights-overview">
      <div className="insights-cards">
        <InfoCard
          title="System"
          icon={<Server size={15} />}
          rows={[
            ["OS", info.os_version],
            ["Hostname", info.hostname],
            ["Architecture", info.architecture],
            ["User", `${info.logged_in_user} (${info.user_group})`],
          ]}
        />
        <InfoCard
          title="CPU"
          icon={<Cpu size={15} />}
          rows={[
            ["Model", info.cpu_model],
            ["Cores", String(info.cpu_count)],
          ]}
        />
        <InfoCard
          title="Memory"
          icon={<MemoryStick size={15} />}
          rows={[
            ["Total RAM", info.total_memory],
            ["Total Swap", info.total_swap],
          ]}
        />
        <InfoCard
          title="Kernel"
          icon={<HardDrive size={15} />}
          rows={[
            ["Name", info.kernel_name],
            ["Release", info.kernel_release],
            ["Version", info.kernel_version],
          ]}
        />
        <InfoCard
          title="Uptime"
          icon={<Clock size={15} />}
          rows={[
            ["Boot Time", info.boot_time],
            ["Uptime", info.uptime],
          ]}
        />
        <InfoCard
          title="Network Interfaces"
          icon={<Network size={15} />}
          rows={info.network_interfaces.map((n) => [n.name, n.cidr])}
        />
      </div>
      <div className="insights-charts">
        <ChartCard title="CPU Usage" value={percent(metrics?.cpu_percent)}>
          <LineChart label="CPU Usage chart" max={100} series={[{ name: "CPU", color: "var(--color-accent)", samples: history.cpu }]} />
        </ChartCard>
        <ChartCard
          title="Memory Usage"
          value={percent(metrics?.memory_percent)}
          detail={usedOfTotal(metrics?.memory_used, metrics?.memory_total)}
        >
          <LineChart
            label="Memory Usage chart"
            max={100}
            series={[{ name: "Memory", color: "var(--color-accent)", samples: history.memory }]}
          />
        </ChartCard>
        <ChartCard
          title="Swap Usage"
          value={percent(metrics?.swap_percent)}
          detail={usedOfTotal(metrics?.swap_used, metrics?.swap_total)}
        >
          <LineChart label="Swap Usage chart" max={100} series={[{ name: "Swap", color: "var(--color-accent)", samples: history.swap }]} />
        </ChartCard>
        <ChartCard
          title="Network I/O"
          value={`↓ ${formatAmount(metrics?.network_in_rate ?? 0)}/s`}
          detail={`↑ ${formatAmount(metrics?.network_out_rate ?? 0)}/s`}
        >
          <LineChart
            label="Network I/O chart"
            series={[
              { name: "Download", color: "#10b981", samples: history.networkIn },
              { name: "Upload", color: "var(--color-accent)", samples: history.networkOut },
            ]}
          />
        </ChartCard>
      </div>
    </div>
  );
}
