// The desktop commands of the interface through the real channel: the allow-list and the
// picked-path scope.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { inPage, launch, makeHome, callCommand } from "./harness.mjs";


describe("desktop commands in the window", () => {
  const home = makeHome();
  let app;
  before(async () => {
    app = await launch(home);
  });
  after(async () => {
    await app?.close();
    home.remove();
  });

  it("answers the allowed commands and refuses the others", async () => {
    const call = (name, body = {}) => callCommand(app.driver, name, body);
    const version = await call("plugin:app|version");
    assert.equal(version.status, 200);
    assert.match(version.body, /^\d+\.\d+\.\d+$/);
    assert.deepEqual(await call("plugin:window|set_size"),
      { status: 400, body: "Command plugin:window|set_size not allowed by ACL" });
    const write = await call("plugin:fs|write_text_file", { path: `${home.dir}/x.srt`, contents: "x" });
    assert.deepEqual(write, { status: 400, body: `forbidden path: ${home.dir}/x.srt` });
    assert.deepEqual(await call("plugin:fs|exists", { path: `${home.dir}/data` }), { status: 200, body: true });
    const link = await call("plugin:shell|open", { path: "javascript:alert(1)" });
    assert.equal(link.status, 400);
  });
});
