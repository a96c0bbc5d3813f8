// The interface's provider stack around the routed application.
import "../shell/theme.css";
import "../library/screens.css";
import { BatchScreen } from "../batch/BatchScreen";
import { HomePage } from "../library/HomePage";
import { Onboarding } from "../library/Onboarding";
import { ProjectsPage } from "../library/ProjectsPage";
import { ProjectsProvider } from "../project/ProjectsProvider";
import { SettingsPage } from "../library/SettingsPage";
import { Editor } from "../editor/Editor";
import { App } from "./App";
import { ConfirmProvider } from "../shell/confirm";
import { useModalTabTrap } from "../shell/dialog_keys";
import { ErrorBoundary } from "../shell/ErrorBoundary";
import { default_screens, type Screens } from "./screens";
import { SettingsProvider } from "../shell/settings/SettingsProvider";
import { ToastProvider } from "../shell/toast";

export const app_screens: Screens = { ...default_screens, HomePage, ProjectsPage, SettingsPage, Editor, BatchScreen, Onboarding };

export function Root({ screens = app_screens }: { screens?: Screens }) {
  useModalTabTrap();
  return (
    <ErrorBoundary>
      <ToastProvider>
        <ConfirmProvider>
          <SettingsProvider>
            <ProjectsProvider>
              <App screens={screens} />
            </ProjectsProvider>
          </SettingsProvider>
        </ConfirmProvider>
      </ToastProvider>
    </ErrorBoundary>
  );
}
