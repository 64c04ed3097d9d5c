// SPDX-License-Identifier: MIT
// The extension's popup over its own page's elements, with a stand-in for the browser: what it
// shows for this computer's state, and its texts, which every language of the extension holds.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import test from "node:test";
import vm from "node:vm";

const folder = process.argv[2];
const read = (name) => readFileSync(path.join(folder, name), "utf8");
const page = read("popup.html");
const script = read("popup.js");
const languages = ["en", "ru", "uk", "fr"];
const messages = Object.fromEntries(languages.map((l) => [l, JSON.parse(read(`_locales/${l}/messages.json`))]));

// The page's elements by id, with what the popup sets on them.
function elements() {
  const byId = new Map();
  for (const match of page.matchAll(/<(\w+)([^>]*)>/g)) {
    const id = /\bid="([^"]+)"/.exec(match[2]);
    if (!id) continue;
    const text = /\bdata-text="([^"]+)"/.exec(match[2]);
    byId.set(id[1], { id: id[1], hidden: /\bhidden\b/.test(match[2]), textContent: "", checked: false, value: "",
                      disabled: false, dataset: text ? { text: text[1] } : {} });
  }
  // Texts on elements without an id.
  const unnamed = [...page.matchAll(/<\w+ data-text="([^"]+)"/g)].map((m) => ({ dataset: { text: m[1] }, textContent: "" }));
  return { byId, unnamed };
}

async function popup(state, { firefox = false } = {}) {
  const sent = [];
  const { byId, unnamed } = elements();
  const document = {
    getElementById: (id) => byId.get(id),
    querySelectorAll: () => [...[...byId.values()].filter((e) => e.dataset.text), ...unnamed],
  };
  const chrome = {
    i18n: {
      getMessage: (key, values = []) => {
        const entry = messages.en[key];
        if (!entry) return "";
        return entry.message.replace(/\$(\w+)\$/g, (_, name) => values[Number(entry.placeholders[name.toLowerCase()].content.slice(1)) - 1]);
      },
    },
    runtime: {
      sendMessage: async (message) => {
        sent.push(message);
        return message.type === "latest" ? state : { state };
      },
    },
  };
  // Firefox's interface is `browser`.
  vm.runInNewContext(script, { document, ...(firefox ? { browser: chrome } : { chrome }), setInterval: () => 0, Number, Math, String });
  for (let i = 0; i < 10; ++i) await new Promise((resolve) => setImmediate(resolve));
  return { byId, unnamed, sent };
}

const running = (more = {}) => ({
  app: { running: true, version: "1.2" },
  idle: { on: false },
  lid: { on: false, busy: false, confirm: false, known: true },
  audio: { device: "Speakers", hasVolume: true, muted: false, volume: 0.5 },
  battery: { present: false, percent: 0 },
  ...more,
});

const cases = [
  {
    what: "a computer without a battery: no charge and no lid",
    state: running(),
    line: "PELMORA 1.2",
    shown: ["controls", "idleRow", "muteRow", "volume", "displayOff", "open"],
    hidden: ["launch", "lidRow", "lidAsk"],
  },
  {
    what: "a laptop: the charge and the lid",
    state: running({ battery: { present: true, percent: 73.4 } }),
    line: "PELMORA 1.2 · battery 73%",
    shown: ["lidRow", "muteRow", "volume"],
    hidden: ["lidAsk", "launch"],
  },
  {
    what: "the battery question asked",
    state: running({ battery: { present: true, percent: 50 }, lid: { on: false, busy: false, confirm: true, known: true } }),
    line: "PELMORA 1.2 · battery 50%",
    shown: ["lidAsk", "lidConfirm", "lidCancel"],
    hidden: [],
  },
  {
    what: "no sound device: no sound controls",
    state: running({ audio: { hasVolume: false, muted: false } }),
    line: "PELMORA 1.2",
    shown: ["idleRow"],
    hidden: ["muteRow", "volume"],
  },
  {
    what: "the program not running: only the button that starts it",
    state: { app: { running: false } },
    line: "PELMORA is not running",
    shown: ["launch"],
    hidden: ["controls"],
  },
];

for (const c of cases) {
  test(c.what, async () => {
    const { byId } = await popup(c.state);
    assert.equal(byId.get("line").textContent, c.line);
    for (const id of c.shown) assert.equal(byId.get(id).hidden, false, `${id} shows`);
    for (const id of c.hidden) assert.equal(byId.get(id).hidden, true, `${id} is hidden`);
  });
}

test("every text on the page comes from the extension's messages", async () => {
  const { byId, unnamed } = await popup(running());
  assert.equal(byId.get("launch").textContent, "Start PELMORA");
  assert.equal(byId.get("displayOff").textContent, "Display off");
  for (const element of [...byId.values(), ...unnamed])
    if (element.dataset.text) assert.notEqual(element.textContent, "", element.dataset.text);
});

test("the four languages hold the same messages, with every one the extension uses", () => {
  const used = new Set();
  for (const m of page.matchAll(/data-text="([^"]+)"/g)) used.add(m[1]);
  for (const source of [script, read("background.js")])
    for (const m of source.matchAll(/\bsay\("(\w+)"/g)) used.add(m[1]);
  for (const m of read("manifest.json").matchAll(/__MSG_(\w+)__/g)) used.add(m[1]);
  assert.ok(used.size > 20);
  const keys = Object.keys(messages.en).sort();
  for (const language of languages) {
    assert.deepEqual(Object.keys(messages[language]).sort(), keys, language);
    for (const key of keys) assert.ok(messages[language][key].message.trim(), `${language} ${key}`);
  }
  for (const key of used) assert.ok(keys.includes(key), `${key} has a message`);
  // The Russian, Ukrainian and French texts are translated, not copies of the English.
  for (const language of ["ru", "uk", "fr"])
    assert.notEqual(messages[language].launch.message, messages.en.launch.message, language);
});

test("the extension has its icon in each size the browser asks for", () => {
  const manifest = JSON.parse(read("manifest.json"));
  assert.equal(manifest.default_locale, "en");
  for (const size of ["16", "32", "48", "128"]) {
    const file = path.join(folder, manifest.icons[size]);
    assert.ok(existsSync(file), file);
    const bytes = readFileSync(file);
    assert.equal(bytes.subarray(1, 4).toString(), "PNG");
    assert.equal(bytes.readUInt32BE(16), Number(size), `${file} is ${size} wide`);
  }
  assert.ok(manifest.action.default_icon);
});

test("in Firefox, through its own interface: the state shows and mute and volume reach the program", async () => {
  const { byId, sent } = await popup(running(), { firefox: true });
  assert.equal(byId.get("line").textContent, "PELMORA 1.2");
  assert.equal(byId.get("volume").value, 0.5);
  byId.get("mute").onchange({ target: { checked: true } });
  byId.get("volume").oninput({ target: { value: "0.25" } });
  assert.deepEqual(JSON.parse(JSON.stringify(sent.filter((m) => m.type === "set"))), [
    { type: "set", key: "mute", value: true },
    { type: "set", key: "volume", value: 0.25 },
  ]);
});
