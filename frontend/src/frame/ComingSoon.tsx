import { type AppId, apps } from "../store/types";
import { appIcons } from "./NavBar";
import "./ComingSoon.css";

export function ComingSoon({ app }: { app: AppId }) {
  const Icon = appIcons[app];
  const name = apps.find((a) => a.id === app)?.name ?? app;
  return (
    <div className="coming-soon centered">
      <div className="coming-soon-icon">
        <Icon size={40} />
      </div>
      <h1>{name}</h1>
      <h2>Coming Soon</h2>
      <p>This feature is currently under development. We're working hard to bring you an amazing experience.</p>
      <div className="pulse-dots" aria-hidden="true">
        <span />
        <span />
        <span />
      </div>
      <p className="hint">In the meantime, you can explore other features in the navigation bar above.</p>
    </div>
  );
}
