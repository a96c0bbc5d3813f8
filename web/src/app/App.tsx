import { useCallback, useState } from "react";
import { useProjects, type LoadedProject } from "../project/ProjectsProvider";
import { HomeShell, type AppRoute, type ShellRoute } from "./HomeShell";
import { default_screens, type Screens } from "./screens";
import { useSettings } from "../shell/settings/SettingsProvider";
import { is_onboarded, mark_onboarded, useTheme } from "../shell/theme";
import { useToast } from "../shell/toast";

function error_text(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function shell_route_of(route: AppRoute): ShellRoute {
  return route === "editor" || route === "batch" ? "dashboard" : route;
}

export function batch_badge(batchOpen: boolean, batchRunning: boolean): string | null {
  if (batchRunning) return "Running…";
  return batchOpen ? "Open" : null;
}

export function App({ screens = default_screens }: { screens?: Screens }) {
  const { HomePage, ProjectsPage, SettingsPage, Editor, BatchScreen, Onboarding } = screens;
  const { createProject, loadProject } = useProjects();
  const { settings } = useSettings();
  const toast = useToast();
  const { theme, toggleTheme } = useTheme();

  const [route, setRoute] = useState<AppRoute>("overview");
  const [openProject, setOpenProject] = useState<LoadedProject | null>(null);
  const [initialMedia, setInitialMedia] = useState<string | null>(null);
  const [opening, setOpening] = useState(false);
  const [batchOpen, setBatchOpen] = useState(false);
  const [batchRunning, setBatchRunning] = useState(false);
  const [onboardingShown, setOnboardingShown] = useState(() => !is_onboarded());

  const newProject = useCallback(
    (mediaPath?: string) => {
      const project = createProject();
      project.data = { ...project.data, language: settings.defaultLanguage };
      setInitialMedia(mediaPath ?? null);
      setOpenProject(project);
      setRoute("editor");
    },
    [createProject, settings.defaultLanguage],
  );

  const openProjectById = useCallback(
    async (id: string) => {
      if (openProject?.meta.id === id) {
        setRoute("editor");
        return;
      }
      setOpening(true);
      try {
        const project = await loadProject(id);
        setInitialMedia(null);
        setOpenProject(project);
        setRoute("editor");
      } catch (failure) {
        toast.error(`Could not open that project: ${error_text(failure)}`);
      } finally {
        setOpening(false);
      }
    },
    [openProject, loadProject, toast],
  );

  const openBatch = useCallback(() => {
    setBatchOpen(true);
    setRoute("batch");
  }, []);

  const onBatchOpenProject = useCallback(
    (id: string) => {
      if (batchRunning) return;
      setBatchOpen(false);
      void openProjectById(id);
    },
    [batchRunning, openProjectById],
  );

  const closeOnboarding = useCallback(() => {
    mark_onboarded();
    setOnboardingShown(false);
  }, []);

  const shellRoute = shell_route_of(route);
  const onShell = route !== "editor" && route !== "batch";

  return (
    <div className="app-root">
      {onShell && (
        <HomeShell
          route={shellRoute}
          onRouteChange={setRoute}
          theme={theme}
          onToggleTheme={toggleTheme}
          openProjectName={openProject ? openProject.meta.name : null}
          onResumeOpenProject={() => setRoute("editor")}
          onOpenBatch={openBatch}
          batchLabel={batch_badge(batchOpen, batchRunning)}
        >
          {shellRoute === "overview" && (
            <HomePage
              onOpenProjects={() => setRoute("dashboard")}
              onOpenProject={(id) => void openProjectById(id)}
              onNewProject={newProject}
              onBatch={openBatch}
              batchRunning={batchRunning}
            />
          )}
          {shellRoute === "dashboard" && (
            <ProjectsPage
              onNewProject={() => newProject()}
              onBatch={openBatch}
              onOpenProject={(id) => void openProjectById(id)}
              openProjectId={openProject ? openProject.meta.id : null}
            />
          )}
          {shellRoute === "settings" && (
            <SettingsPage theme={theme} onToggleTheme={toggleTheme} onOpenSetupGuide={() => setOnboardingShown(true)} />
          )}
        </HomeShell>
      )}
      {openProject && (
        <div className="route-host" hidden={route !== "editor"} data-route="editor">
          <Editor
            key={openProject.meta.id}
            project={openProject}
            initialMedia={initialMedia}
            isActive={route === "editor"}
            onExit={() => {
              setOpenProject(null);
              setRoute("dashboard");
            }}
            onOpenSettings={() => setRoute("settings")}
            theme={theme}
            onToggleTheme={toggleTheme}
          />
        </div>
      )}
      {batchOpen && (
        <div className="route-host" hidden={route !== "batch"} data-route="batch">
          <BatchScreen
            isActive={route === "batch"}
            onExit={() => {
              setBatchOpen(false);
              setRoute("dashboard");
            }}
            onOpenProject={onBatchOpenProject}
            onOpenSettings={() => setRoute("settings")}
            onRunningChange={setBatchRunning}
          />
        </div>
      )}
      {opening && (
        <div className="opening-veil" role="status">
          <span className="spinner lg" />
          <span>Opening project…</span>
        </div>
      )}
      {onboardingShown && <Onboarding onClose={closeOnboarding} />}
    </div>
  );
}
