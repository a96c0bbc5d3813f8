// Import rules of the interface's folders: the composition root on top, screens apart from each
// other, shared folders below them, no cycles. Run by `npm run check:layout` (part of make test).
const SCREENS = "^src/(app|batch|editor|library)/";
const TEST = "\\.test\\.tsx?$";

module.exports = {
  forbidden: [
    { name: "no-cycle", severity: "error", comment: "Two modules import each other, directly or through others.",
      from: {}, to: { circular: true } },
    { name: "only-main-imports-app", severity: "error", comment: "app/ is the top: only the entry point imports it.",
      from: { pathNot: "^src/(app/|main\\.tsx$)" }, to: { path: "^src/app/" } },
    { name: "shared-imports-no-screen", severity: "error",
      comment: "shell, fonts, project, captions, render, export and bridge sit below the screens.",
      from: { path: "^src/(shell|fonts|project|captions|render|export|bridge)/" }, to: { path: SCREENS } },
    { name: "screens-apart", severity: "error", comment: "The editor and the library screens do not reach into other screens.",
      from: { path: "^src/(editor|library)/" }, to: { path: "^src/(batch|library|editor)/", pathNot: "^src/$1/" } },
    { name: "captions-alone", severity: "error", comment: "The caption model imports only itself.",
      from: { path: "^src/captions/", pathNot: TEST }, to: { path: "^src/", pathNot: "^src/captions/" } },
    { name: "project-below-shell", severity: "error", comment: "The project document and store import only captions and bridge.",
      from: { path: "^src/project/", pathNot: TEST }, to: { path: "^src/", pathNot: "^src/(project|captions|bridge)/" } },
    { name: "plain-core", severity: "error", comment: "The editor's core and jobs, the caption model and the render engine work without React.",
      from: { path: "^src/(editor/core|editor/jobs|render|captions)/", pathNot: TEST },
      to: { path: "(^|/)node_modules/react(-dom)?/" } },
    { name: "core-below-editor", severity: "error", comment: "The editor's core imports no other part of the editor.",
      from: { path: "^src/editor/core/", pathNot: TEST }, to: { path: "^src/editor/", pathNot: "^src/editor/core/" } },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
  },
};
