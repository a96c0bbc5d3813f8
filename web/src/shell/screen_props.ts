// What each screen takes from the application: the props of the screens the application routes to.
import type { LoadedProject } from "../project/ProjectsProvider";
import type { Theme } from "./theme";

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
