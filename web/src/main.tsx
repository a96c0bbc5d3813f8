import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

function Start() {
  return <main id="start">Lirvane</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Start />
  </StrictMode>,
);
