import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource/inter/latin-400.css";
import "@fontsource/inter/latin-500.css";
import "@fontsource/inter/latin-600.css";
import "@fontsource/inter/latin-700.css";
import "@fontsource/inter/latin-800.css";
import "@fontsource/jetbrains-mono/latin-400.css";
import "@fontsource/jetbrains-mono/latin-500.css";
import "@fontsource/jetbrains-mono/latin-600.css";
import "./start.css";
// Installs the event delivery function that the native side calls.
import "./bridge";
import logo from "./assets/logo.svg";

// The first start document; the application shell replaces it.
function Start() {
  return (
    <main id="start">
      <img src={logo} alt="" width={96} height={96} />
      <h1>Lirvane</h1>
      <p>Turn a video into a captioned video.</p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Start />
  </StrictMode>,
);
