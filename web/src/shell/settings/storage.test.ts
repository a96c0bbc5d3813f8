// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { JSON_MAX_DEPTH, parse_stored_json, read_storage_json } from "./storage";

afterEach(() => localStorage.clear());

const nested = (levels: number, inner = "") => "[".repeat(levels) + inner + "]".repeat(levels);

describe("stored JSON documents", () => {
  it.each<[string, string, unknown]>([
    ["a plain document", '{"a":[1,{"b":null}]}', { a: [1, { b: null }] }],
    ["the deepest document read", nested(JSON_MAX_DEPTH), JSON.parse(nested(JSON_MAX_DEPTH))],
    ["one level deeper gives null", nested(JSON_MAX_DEPTH + 1), null],
    ["100,000 levels give null", nested(100000), null],
    ["objects count like arrays", '{"k":'.repeat(300) + "1" + "}".repeat(300), null],
    ["brackets inside a string are text", JSON.stringify(["[".repeat(1000)]), ["[".repeat(1000)]],
    ["an escaped quote does not end the string", JSON.stringify(['\\"' + "[".repeat(300)]), ['\\"' + "[".repeat(300)]],
    ["text that is not JSON gives null", "{oops", null],
  ])("%s", (_name, text, expected) => {
    expect(parse_stored_json(text)).toEqual(expected);
  });

  it("a deep entry in storage reads as missing", () => {
    localStorage.setItem("k", nested(5000));
    expect(read_storage_json("k")).toBeNull();
  });
});
