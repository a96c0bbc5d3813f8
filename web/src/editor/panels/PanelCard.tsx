// A side-panel card: title, meta line, an optional control in its head, and its body.
import type { ReactNode } from "react";
import "./panels.css";
import "./lang_panels.css";

export interface PanelCardProps {
  title: string;
  meta: string;
  action?: ReactNode;
  children?: ReactNode;
}

export function PanelCard({ title, meta, action, children }: PanelCardProps) {
  return (
    <section className="pcard" aria-label={title}>
      <div className="pcard-head">
        <div className="pcard-titles">
          <h3 className="pcard-title">{title}</h3>
          <span className="pcard-meta">{meta}</span>
        </div>
        {action}
      </div>
      {children}
    </section>
  );
}
