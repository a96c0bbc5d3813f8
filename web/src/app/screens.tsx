// The screens the shell routes to. Each screen's own module replaces its entry here as it is built;
// until then the route shows a plain page saying which screen belongs there.
import type { ComponentType } from "react";
import type { LoadedProject } from "../project/ProjectsProvider";
import type { Theme } from "../shell/theme";

export interface HomePageProps {
  onOpenProjects: () => void;
  onOpenProject: (id: string) => void;
  onNewProject: (mediaPath?: string) => void;
  onBatch: () => void;
  batchRunning: boolean;
}

export interface ProjectsPageProps {
  onNewProject: () => void;
  onBatch: () => void;
  onOpenProject: (id: string) => void;
  openProjectId: string | null;
}

export interface SettingsPageProps {
  theme: Theme;
  onToggleTheme: () => void;
  onOpenSetupGuide: () => void;
}

export interface EditorProps {
  project: LoadedProject;
  initialMedia: string | null;
  isActive: boolean;
  onExit: () => void;
  onOpenSettings: () => void;
  theme: Theme;
  onToggleTheme: () => void;
}

export interface BatchScreenProps {
  /** The batch screen is the one shown; while hidden it keeps running but takes no drops and plays nothing. */
  isActive: boolean;
  onExit: () => void;
  onOpenProject: (id: string) => void;
  onOpenSettings: () => void;
  onRunningChange: (running: boolean) => void;
}

export interface OnboardingProps {
  onClose: () => void;
}

export interface Screens {
  HomePage: ComponentType<HomePageProps>;
  ProjectsPage: ComponentType<ProjectsPageProps>;
  SettingsPage: ComponentType<SettingsPageProps>;
  Editor: ComponentType<EditorProps>;
  BatchScreen: ComponentType<BatchScreenProps>;
  Onboarding: ComponentType<OnboardingProps>;
}

function pending_screen(title: string) {
  return function PendingScreen() {
    return (
      <section className="page pending-screen" data-screen={title}>
        <h1 className="page-title">{title}</h1>
      </section>
    );
  };
}

export const default_screens: Screens = {
  HomePage: pending_screen("Home"),
  ProjectsPage: pending_screen("Projects"),
  SettingsPage: pending_screen("Settings"),
  Editor: pending_screen("Editor"),
  BatchScreen: pending_screen("Batch"),
  Onboarding: () => null,
};
