import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";

export interface ConfirmOptions {
  title: string;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  variant?: "primary" | "danger";
}

type Confirm = (options: ConfirmOptions) => Promise<boolean>;

const ConfirmContext = createContext<Confirm | null>(null);

interface Pending {
  options: ConfirmOptions;
  resolve: (answer: boolean) => void;
}

export function ConfirmProvider({ children }: { children: ReactNode }) {
  const [pending, setPending] = useState<Pending | null>(null);
  const current = useRef<Pending | null>(null);

  const confirm = useCallback<Confirm>(
    (options) =>
      new Promise<boolean>((resolve) => {
        // One dialog at a time: an earlier question still on screen is answered "no".
        current.current?.resolve(false);
        const next = { options, resolve };
        current.current = next;
        setPending(next);
      }),
    [],
  );

  const answer = (value: boolean) => {
    const open = current.current;
    current.current = null;
    setPending(null);
    open?.resolve(value);
  };

  return (
    <ConfirmContext.Provider value={confirm}>
      {children}
      {pending && <ConfirmDialog options={pending.options} onAnswer={answer} />}
    </ConfirmContext.Provider>
  );
}

function ConfirmDialog({ options, onAnswer }: { options: ConfirmOptions; onAnswer: (value: boolean) => void }) {
  const confirmButton = useRef<HTMLButtonElement>(null);
  useEffect(() => confirmButton.current?.focus(), [options]);
  const variant = options.variant ?? "primary";
  return (
    // Keys pressed while the question is up stay in it: the editor's shortcuts (Space, Delete, letters)
    // must not act on the screen behind, and Space must press the focused button.
    // Escape answers no, as the cancel button does.
    <div
      className="confirm-backdrop"
      data-testid="confirm-backdrop"
      onClick={() => onAnswer(false)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Escape") onAnswer(false);
      }}
    >
      <div
        className="confirm-card"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-title"
        // focusable, so a click on its text keeps the keys inside the dialog
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
      >
        <h2 id="confirm-title" className="confirm-title">
          {options.title}
        </h2>
        <p className="confirm-message">{options.message}</p>
        <div className="confirm-actions">
          <button type="button" className="btn outline" onClick={() => onAnswer(false)}>
            {options.cancelLabel || "Cancel"}
          </button>
          <button
            type="button"
            ref={confirmButton}
            className={`btn ${variant === "danger" ? "danger" : "accent"}`}
            onClick={() => onAnswer(true)}
          >
            {options.confirmLabel || "Confirm"}
          </button>
        </div>
      </div>
    </div>
  );
}

export function useConfirm(): Confirm {
  const confirm = useContext(ConfirmContext);
  if (!confirm) throw new Error("useConfirm must be used within ConfirmProvider");
  return confirm;
}
