import { Component, type ErrorInfo, type ReactNode } from "react";
import { last_save_state } from "./save_state";

interface State {
  error: Error | null;
  stack: string | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, stack: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Render failed:", error, info.componentStack);
    this.setState({ stack: info.componentStack ?? null });
  }

  render() {
    const { error, stack } = this.state;
    if (!error) return this.props.children;
    // With no project open nothing can be lost; otherwise only a finished save is promised.
    const state = last_save_state();
    const saved = state === null || state === "saved";
    return (
      <div className="crash-screen">
        <div className="crash-card" role="alert">
          <h1 className="crash-title">Something broke while drawing the editor</h1>
          <p className="crash-text">
            {saved
              ? "Your project is saved to disk — reloading the window usually gets you back to it. If it keeps happening, the details below say where it failed."
              : "Your most recent changes may not have been saved yet — reloading the window usually gets you back to the project, but check it before you carry on. If it keeps happening, the details below say where it failed."}
          </p>
          <pre className="crash-details selectable">{error.message}</pre>
          {stack && (
            <details className="crash-stack">
              <summary>Component stack</summary>
              <pre className="selectable">{stack}</pre>
            </details>
          )}
          <div className="crash-actions">
            <button type="button" className="btn outline" onClick={() => this.setState({ error: null, stack: null })}>
              Try again
            </button>
            <button type="button" className="btn accent" onClick={() => window.location.reload()}>
              Reload editor
            </button>
          </div>
        </div>
      </div>
    );
  }
}
