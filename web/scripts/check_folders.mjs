// Fails when a folder of src holds more than 25 files of its own (sub-folders and README.md aside),
// so that a folder keeps a size a reader can take in.
import { readdirSync } from "node:fs";
import path from "node:path";

const LIMIT = 25;
const crowded = [];
function walk(dir) {
  const entries = readdirSync(dir, { withFileTypes: true });
  const own = entries.filter((e) => e.isFile() && e.name !== "README.md").length;
  if (own > LIMIT) crowded.push(`${dir}: ${own} files`);
  for (const e of entries) if (e.isDirectory()) walk(path.join(dir, e.name));
}
walk("src");
if (crowded.length) {
  console.error(`Folders over ${LIMIT} files of their own:\n  ${crowded.join("\n  ")}`);
  process.exit(1);
}
console.log(`every folder of src holds at most ${LIMIT} files of its own`);
