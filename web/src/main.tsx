import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./shell/ui_fonts.css";
// Installs the event delivery function that the native side calls.
import "./bridge";
import { Root } from "./app/Root";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);
