// The screens the application routes to. The root fills the table with the real screens; the
// defaults are plain pages naming their screen (tests route through them).
import type { ComponentType } from "react";
import type {
  BatchScreenProps, EditorProps, HomePageProps, OnboardingProps, ProjectsPageProps, SettingsPageProps,
} from "../shell/screen_props";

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
