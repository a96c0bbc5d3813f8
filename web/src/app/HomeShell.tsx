import type { ReactNode } from "react";
import { AppLogo, Icon } from "../shell/Icon";
import type { Theme } from "../shell/theme";

export type ShellRoute = "overview" | "dashboard" | "settings";
export type AppRoute = ShellRoute | "batch" | "editor";

export interface NavItem {
  id: ShellRoute | "batch";
  label: string;
  icon: string;
  hint: string;
}

export const nav_items: NavItem[] = [
  { id: "overview", label: "Home", icon: "grid", hint: "Start a project, pick up recent work, see your activity" },
  { id: "dashboard", label: "Projects", icon: "folder", hint: "Everything you have captioned" },
  { id: "batch", label: "Batch", icon: "film", hint: "Caption and export many files at once" },
  { id: "settings", label: "Settings", icon: "settings", hint: "Engines, models and defaults" },
];

export interface HomeShellProps {
  route: ShellRoute;
  onRouteChange: (route: ShellRoute) => void;
  theme: Theme;
  onToggleTheme: () => void;
  openProjectName: string | null;
  onResumeOpenProject: () => void;
  onOpenBatch: () => void;
  batchLabel: string | null;
  children: ReactNode;
}

export function HomeShell(props: HomeShellProps) {
  const { route, onRouteChange, theme, onToggleTheme, openProjectName, onResumeOpenProject, onOpenBatch, batchLabel, children } =
    props;
  return (
    <div className="home-shell">
      <nav className="home-nav" aria-label="Main">
        <div className="brand">
          <AppLogo size={28} />
          <span className="brand-name">Lirvane</span>
        </div>
        <ul className="nav-list">
          {nav_items.map((item) => {
            const active = item.id === route;
            return (
              <li key={item.id}>
                <button
                  type="button"
                  className={active ? "nav-item active" : "nav-item"}
                  aria-current={active ? "page" : undefined}
                  title={item.hint}
                  onClick={() => (item.id === "batch" ? onOpenBatch() : onRouteChange(item.id))}
                >
                  <Icon name={item.icon} size={17} />
                  <span className="nav-label">{item.label}</span>
                  {item.id === "batch" && batchLabel && <span className="nav-badge">{batchLabel}</span>}
                </button>
              </li>
            );
          })}
        </ul>
        {openProjectName !== null && (
          <button type="button" className="resume-button" onClick={onResumeOpenProject}>
            <span className="resume-label">
              <Icon name="pencil" size={14} /> Back to editing
            </span>
            <span className="resume-name" title={openProjectName}>
              {openProjectName}
            </span>
          </button>
        )}
        <div className="nav-foot">
          <button
            type="button"
            className="icon-btn"
            title={theme === "dark" ? "Switch to light theme" : "Switch to dark theme"}
            aria-label="Toggle theme"
            onClick={onToggleTheme}
          >
            <Icon name={theme === "dark" ? "sun" : "moon"} size={17} />
          </button>
        </div>
      </nav>
      <main className="home-main">{children}</main>
    </div>
  );
}
