// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ExportDialog } from "../export/ExportDialog";
import { ConfirmProvider, useConfirm } from "./confirm";
import { useModalTabTrap } from "./dialog_keys";
import { ToastProvider } from "./toast";

afterEach(cleanup);

function Page({ children }: { children: ReactNode }) {
  useModalTabTrap();
  return (
    <>
      <button type="button">behind</button>
      {children}
    </>
  );
}

const focused = () => document.activeElement?.textContent ?? "";
const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey });

describe("Tab inside modal dialogs", () => {
  it("goes round the dialog's controls, and a Tab from outside comes back in", () => {
    render(
      <Page>
        <div role="dialog" aria-modal="true">
          <button type="button">first</button>
          <button type="button" disabled>
            off
          </button>
          <button type="button">last</button>
        </div>
      </Page>,
    );
    screen.getByText("last").focus();
    tab();
    expect(focused()).toBe("first");
    tab(true);
    expect(focused()).toBe("last");
    screen.getByText("behind").focus();
    tab();
    expect(focused()).toBe("first");
    screen.getByText("behind").focus();
    tab(true);
    expect(focused()).toBe("last");
  });

  it.each([
    ["no dialog is open", false, false],
    ["the only dialog is on a hidden screen", true, true],
  ])("leaves Tab alone when %s", (_name, withDialog, hidden) => {
    render(
      <Page>
        <div hidden={hidden}>
          {withDialog && (
            <div role="dialog" aria-modal="true">
              <button type="button">inside</button>
            </div>
          )}
        </div>
      </Page>,
    );
    screen.getByText("behind").focus();
    const press = fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(press).toBe(true);
    expect(focused()).toBe("behind");
  });

  it("keeps the focus in the newest dialog when one opens over another", () => {
    render(
      <Page>
        <div role="dialog" aria-modal="true">
          <button type="button">under</button>
        </div>
        <div role="dialog" aria-modal="true">
          <button type="button">over</button>
        </div>
      </Page>,
    );
    screen.getByText("under").focus();
    tab();
    expect(focused()).toBe("over");
  });

  it("holds the export dialog and the confirmation", async () => {
    function Asker() {
      const confirm = useConfirm();
      return <button onClick={() => void confirm({ title: "Delete?", message: "", confirmLabel: "Delete" })}>ask</button>;
    }
    const { unmount } = render(
      <ToastProvider>
        <Page>
          <ExportDialog
            record={{ phase: "error", outputPath: "/out/a.mp4", format: "mp4", startedAt: 0, message: "No room" }}
            percent={0}
            onCancel={() => {}}
            onRetry={() => {}}
            onClose={() => {}}
          />
        </Page>
      </ToastProvider>,
    );
    expect(focused()).toBe("Try again");
    tab();
    expect(screen.getByTitle("Close (Esc)")).toBe(document.activeElement);
    unmount();

    render(
      <Page>
        <ConfirmProvider>
          <Asker />
        </ConfirmProvider>
      </Page>,
    );
    await act(async () => fireEvent.click(screen.getByText("ask")));
    expect(focused()).toBe("Delete");
    tab();
    expect(focused()).toBe("Cancel");
    tab(true);
    expect(focused()).toBe("Delete");
  });
});
