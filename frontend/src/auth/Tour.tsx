import {
  ArrowLeft,
  ArrowRight,
  Activity,
  Code2,
  FolderTree,
  Gauge,
  KeyRound,
  Layers,
  Lock,
  Palette,
  ShieldCheck,
  Sparkles,
  SquareTerminal,
  Timer,
  Columns2,
  type LucideIcon,
} from "lucide-react";
import { useState } from "react";
import { AuthCard } from "./AuthScreen";
import "./auth.css";

interface Card {
  icon: LucideIcon;
  title: string;
  description: string;
}

interface Slide {
  icon: LucideIcon;
  title: string;
  description: string;
  cards: Card[];
}

const slides: Slide[] = [
  {
    icon: Sparkles,
    title: "Welcome to Orvane",
    description: "One secure desktop workspace for your servers, terminals, files and credentials.",
    cards: [],
  },
  {
    icon: SquareTerminal,
    title: "Core Features",
    description: "Everything you need to manage your servers in one place.",
    cards: [
      {
        icon: SquareTerminal,
        title: "SSH Terminal",
        description: "Voderir to your servers through a fast, integrated SSH terminal without leaving the application.",
      },
      {
        icon: Columns2,
        title: "Dual Pane File Manager",
        description: "Move files between your computer and your servers side by side, with transfers tracked as they run.",
      },
      {
        icon: Activity,
        title: "Server Monitoring",
        description: "Watch processor, memory, disk and services of each server in real time.",
      },
      {
        icon: Code2,
        title: "External Code Editor Support",
        description: "Open remote files in your favourite code editor and have every save synced back to the server.",
      },
    ],
  },
  {
    icon: FolderTree,
    title: "Organization & Workspace",
    description: "Built for teams managing multiple environments.",
    cards: [
      {
        icon: FolderTree,
        title: "Smart Organization",
        description: "Group servers into nested folders so every environment is one click away.",
      },
      {
        icon: Layers,
        title: "Multi-Session Workspace",
        description: "Keep terminals, file managers and editors of many servers open side by side in tabs.",
      },
    ],
  },
  {
    icon: Palette,
    title: "Customization & Performance",
    description: "Tailor the experience to your workflow.",
    cards: [
      {
        icon: Gauge,
        title: "High Performance",
        description: "A native desktop core that starts in moments and finds any server the instant you type.",
      },
      {
        icon: Palette,
        title: "Fully Customizable",
        description: "Customize your workspace with Dark/Light themes, 9 accent colors, adjustable zoom, and flexible layouts.",
      },
    ],
  },
  {
    icon: ShieldCheck,
    title: "Security First",
    description: "Your credentials and data are protected by industry-standard security.",
    cards: [
      {
        icon: KeyRound,
        title: "Master Password",
        description: "A single master password unlocks your profile and is never stored in readable form.",
      },
      {
        icon: Lock,
        title: "AES-256 Encryption",
        description: "Saved passwords, keys and secrets are sealed with AES-256 before they reach the disk.",
      },
      {
        icon: Timer,
        title: "Auto-Lock",
        description: "The application locks itself after a period of inactivity that you choose.",
      },
    ],
  },
];

export function Tour({ onFinish }: { onFinish: () => void }) {
  const [index, setIndex] = useState(0);
  const slide = slides[index];
  const last = index === slides.length - 1;
  const Icon = slide.icon;

  return (
    <AuthCard className="tour">
      <div className="tour-top">
        <span className="tour-step">
          Step {index + 1} of {slides.length}
        </span>
        {!last && (
          <button type="button" className="btn btn-ghost tour-skip" onClick={onFinish}>
            Skip Intro
          </button>
        )}
      </div>

      <div className="tour-body" key={index}>
        <div className="auth-card-icon tour-icon">
          <Icon size={30} />
        </div>
        <h1 className="auth-title">{slide.title}</h1>
        <p className="auth-subtitle">{slide.description}</p>
        {slide.cards.length > 0 && (
          <ul className={`tour-cards tour-cards-${slide.cards.length}`}>
            {slide.cards.map((card) => {
              const CardIcon = card.icon;
              return (
                <li key={card.title} className="tour-card">
                  <span className="tour-card-icon">
                    <CardIcon size={18} />
                  </span>
                  <div>
                    <h3>{card.title}</h3>
                    <p>{card.description}</p>
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </div>

      <div className="tour-nav">
        <div className="tour-nav-side">
          {index > 0 && (
            <button type="button" className="btn btn-secondary" onClick={() => setIndex(index - 1)}>
              <ArrowLeft size={16} />
              Back
            </button>
          )}
        </div>
        <div className="tour-dots">
          {slides.map((s, i) => (
            <button
              key={s.title}
              type="button"
              className={i === index ? "tour-dot active" : "tour-dot"}
              aria-label={`Go to slide ${i + 1}`}
              aria-current={i === index ? "step" : undefined}
              onClick={() => setIndex(i)}
            />
          ))}
        </div>
        <div className="tour-nav-side end">
          <button type="button" className="btn btn-primary" onClick={() => (last ? onFinish() : setIndex(index + 1))}>
            {last ? "Get Started" : "Next"}
            {!last && <ArrowRight size={16} />}
          </button>
        </div>
      </div>
    </AuthCard>
  );
}
