// SPDX-License-Identifier: MIT
// The extension's background script, loaded as the browser loads it but with a stand-in for the
// browser's `chrome` interface: the application's push asking for a call's tab, and what the
// script then does to the tabs and windows and answers.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import test from "node:test";
import vm from "node:vm";

const script = readFileSync(process.argv[2], "utf8");

function event() {
  const listeners = [];
  return { listeners, addListener: (listener) => listeners.push(listener) };
}

// A browser holding `tabs`; `failUpdate`: the tab went before it could be shown.
function browser(tabs, failUpdate = false) {
  const done = [];
  const posted = [];
  const port = { onMessage: event(), onDisconnect: event(), postMessage: (message) => posted.push({ ...message }) };
  const chrome = {
    runtime: { connectNative: () => port, onInstalled: event(), onMessage: event() },
    contextMenus: { create: () => {}, onClicked: event() },
    downloads: { onChanged: event(), search: async () => [] },
    tabs: {
      onActivated: event(),
      onUpdated: event(),
      query: async (filter) => {
        done.push(["query", filter]);
        return tabs.map((tab) => ({ ...tab }));
      },
      update: async (id, change) => {
        if (failUpdate) throw new Error("No tab with id: " + id);
        done.push(["tab", id, { ...change }]);
        return {};
      },
    },
    windows: {
      onFocusChanged: event(),
      update: async (id, change) => {
        done.push(["window", id, { ...change }]);
        return {};
      },
    },
  };
  vm.runInNewContext(script, { chrome, console });
  return { port, posted, done };
}

// The answer to the push, once the script has given it (a bounded wait over the event loop).
async function answerTo(session, message) {
  for (const listener of session.port.onMessage.listeners) listener(message);
  for (let turn = 0; turn < 100; ++turn) {
    const answer = session.posted.find((m) => m.type === "selected");
    if (answer) return answer;
    await new Promise((resolve) => setImmediate(resolve));
  }
  return null;
}

const sites = ["meet.google.com", "zoom.us/j/", "teams.microsoft.com"];
const page = (id, windowId, url, more = {}) => ({ id, windowId, url, active: false, audible: false, ...more });

const cases = [
  {
    what: "the only call tab, behind another",
    tabs: [page(1, 10, "https://example.org/", { active: true }), page(2, 20, "https://meet.google.com/abc-defg-hij")],
    shown: [2, 20],
  },
  {
    what: "of two call tabs, the one playing sound",
    tabs: [page(3, 1, "https://meet.google.com/x", { active: true }), page(4, 2, "https://us02web.zoom.us/j/1", { audible: true })],
    shown: [4, 2],
  },
  {
    what: "of two silent call tabs, the one in front",
    tabs: [page(5, 1, "https://meet.google.com/x"), page(6, 3, "https://teams.microsoft.com/l/meetup", { active: true })],
    shown: [6, 3],
  },
  {
    what: "no call tab: other pages, one without an address, a call site's other pages",
    tabs: [page(7, 1, "https://example.org/zoom.us"), page(8, 1, undefined), page(9, 1, "https://zoom.us/pricing")],
    shown: null,
  },
  {
    what: "the tab closed before it could be shown",
    tabs: [page(10, 1, "https://meet.google.com/x")],
    failUpdate: true,
    shown: null,
  },
];

for (const c of cases) {
  test(c.what, async () => {
    const session = browser(c.tabs, c.failUpdate);
    const answer = await answerTo(session, { select: { ask: 5, sites } });
    assert.ok(answer, "the script answered");
    assert.deepEqual({ ...answer, id: undefined }, { type: "selected", ask: 5, found: c.shown !== null, id: undefined });
    assert.equal(typeof answer.id, "number", "sent as a request, tied to its answer");
    const moves = session.done.filter(([kind]) => kind !== "query");
    if (c.shown === null) assert.deepEqual(moves, []);
    else assert.deepEqual(moves, [["tab", c.shown[0], { active: true }], ["window", c.shown[1], { focused: true }]]);
  });
}

test("a question without sites finds nothing and moves nothing", async () => {
  const session = browser([page(1, 1, "https://meet.google.com/x")]);
  const answer = await answerTo(session, { select: { ask: 9, sites: "meet.google.com" } });
  assert.equal(answer.found, false);
  assert.deepEqual(session.done.filter(([kind]) => kind !== "query"), []);
});

test("a state push alone moves no tab", async () => {
  const session = browser([page(1, 1, "https://meet.google.com/x")]);
  const answer = await answerTo(session, { state: { app: { running: true } } });
  assert.equal(answer, null);
  assert.deepEqual(session.done, []);
});
