// SPDX-License-Identifier: MIT
// The extension's background script, loaded as the browser loads it but with a stand-in for the
// browser's interface and a clock of the test's own: pictures saved from sites that do not let
// other origins read them, download progress while the browser tells of no byte counts, and the
// host tried again after it could not be started.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import test from "node:test";
import vm from "node:vm";

const script = readFileSync(process.argv[2], "utf8");

function event() {
  const listeners = [];
  return { listeners, addListener: (listener) => listeners.push(listener), fire: (...a) => listeners.map((l) => l(...a)) };
}

const turn = () => new Promise((resolve) => setImmediate(resolve));
async function settle() {
  for (let i = 0; i < 20; ++i) await turn();
}

// The browser: `site` answers the worker's own reads (a function of the address, throwing as a
// blocked read does), `page` the page's reads, `granted` whether the sites' permission is held,
// `answer` what the permission question gets; `hostFound` false: the host cannot be started.
function browser({ site = () => { throw new TypeError("Failed to fetch"); }, page = null, granted = false,
                   answer = false, hostFound = true, downloads = [], firefox = false } = {}) {
  const log = { posted: [], notes: [], asked: [], injected: [], connects: 0 };
  let now = 0;
  const timers = [];
  let timerId = 0;
  const ports = [];
  const newPort = () => {
    const port = { onMessage: event(), onDisconnect: event() };
    port.postMessage = (message) => {
      log.posted.push({ ...message });
      if (!hostFound) return;
      // The host: the last chunk of a file names where it landed.
      const reply = { id: message.id, ok: true };
      if (message.type === "saveChunk" || message.type === "shelfChunk") {
        if (message.index + 1 === message.total) reply.path = "/home/someone/Pictures/PELMORA/" + message.name;
      }
      Promise.resolve().then(() => port.onMessage.fire(reply));
    };
    return port;
  };
  const chrome = {
    i18n: { getMessage: (key) => `«${key}»` },
    runtime: {
      connectNative: () => {
        log.connects += 1;
        const port = newPort();
        ports.push(port);
        if (!hostFound) Promise.resolve().then(() => port.onDisconnect.fire());
        return port;
      },
      onInstalled: event(),
      onMessage: event(),
    },
    contextMenus: { create: () => {}, onClicked: event() },
    permissions: {
      contains: async () => granted,
      request: (which) => {
        log.asked.push(which);
        granted = granted || answer;
        return Promise.resolve(granted);
      },
      onAdded: event(),
      onRemoved: event(),
    },
    scripting: {
      executeScript: async ({ target, args }) => {
        log.injected.push({ target, url: args[0] });
        if (!page) throw new Error("Cannot access contents of the page");
        return [{ result: Buffer.from(page(args[0])).toString("base64") }];
      },
    },
    notifications: { create: (note) => log.notes.push(note) },
    downloads: {
      onChanged: event(),
      onCreated: event(),
      search: async (query) => downloads.filter((d) => (query.id === undefined || d.id === query.id) &&
                                                      (query.state === undefined || d.state === query.state))
                                       .map((d) => ({ ...d })),
    },
    tabs: { onActivated: event(), onUpdated: event(), query: async () => [] },
    windows: { onFocusChanged: event() },
  };
  const fetch = async (url) => {
    const bytes = Buffer.from(site(url));
    return { ok: true, status: 200, arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length) };
  };
  const schedule = (fn, delay, every) => {
    timers.push({ id: ++timerId, at: now + delay, fn, every });
    return timerId;
  };
  const cancel = (id) => {
    const at = timers.findIndex((t) => t.id === id);
    if (at >= 0) timers.splice(at, 1);
  };
  // Firefox's interface is `browser`, with promises; its `chrome` takes callbacks, which the
  // stand-in leaves out so that a call through it fails.
  const context = {
    ...(firefox ? { browser: chrome } : { chrome }), console, fetch, URL, btoa, atob, crypto: globalThis.crypto,
    setTimeout: (fn, delay) => schedule(fn, delay, 0),
    setInterval: (fn, delay) => schedule(fn, delay, delay),
    clearTimeout: cancel,
    clearInterval: cancel,
  };
  vm.runInNewContext(script, context);
  return {
    chrome, log, context, ports,
    // The test's clock moved on: the timers due run in order, each followed by what it set off.
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const due = timers[0];
        if (!due || due.at > end) break;
        now = due.at;
        if (due.every) due.at += due.every;
        else timers.shift();
        due.fn();
        await settle();
      }
      now = end;
    },
    async clickMenu(id, info, tab = { id: 7 }) {
      chrome.contextMenus.onClicked.fire({ menuItemId: id, frameId: 0, ...info }, tab);
      await settle();
    },
  };
}

const chunks = (log, type) => log.posted.filter((m) => m.type === type);
const bytesOf = (log, type) => Buffer.concat(chunks(log, type).map((m) => Buffer.from(m.data, "base64"))).toString();

const pictureCases = [
  {
    what: "a site that lets no other origin read its picture: the page that shows it reads it",
    setup: { page: (url) => "bytes of " + url },
    saved: "bytes of https://example.org/cat%20one.png",
    read: "page",
  },
  {
    what: "with the sites' permission granted on the first save: read from the extension itself",
    setup: { site: (url) => "own " + url, answer: true },
    saved: "own https://example.org/cat%20one.png",
    read: "worker",
  },
];

for (const c of pictureCases) {
  test(c.what, async () => {
    const session = browser(c.setup);
    await settle();
    await session.clickMenu("picture", { srcUrl: "https://example.org/cat%20one.png", pageUrl: "https://example.org/" });
    assert.equal(bytesOf(session.log, "saveChunk"), c.saved);
    assert.equal(chunks(session.log, "saveChunk")[0].name, "cat one.png");
    assert.deepEqual(session.log.posted.filter((m) => m.type === "reveal").map((m) => m.path),
                     ["/home/someone/Pictures/PELMORA/cat one.png"]);
    assert.equal(session.log.injected.length, c.read === "page" ? 1 : 0);
    assert.deepEqual(session.log.notes, []);
    assert.equal(session.log.asked.length, 1, "the first save asks for the sites once");
  });
}

test("a picture no one may read: nothing is sent and a notification says so", async () => {
  const session = browser();
  await settle();
  await session.clickMenu("shelfFile", { srcUrl: "https://cdn.example.net/a.jpg" });
  assert.deepEqual(chunks(session.log, "shelfChunk"), []);
  assert.equal(session.log.notes.length, 1);
  assert.equal(session.log.notes[0].title, "«shelfFailed»");
  assert.equal(session.log.notes[0].message, "«pictureUnreadable»");
});

test("a refused permission is not asked again while the page reads its pictures; a granted one is not asked at all", async () => {
  const refused = browser({ page: () => "x" });
  await settle();
  await refused.clickMenu("picture", { srcUrl: "https://example.org/1.png" });
  await refused.clickMenu("picture", { srcUrl: "https://example.org/2.png" });
  assert.equal(refused.log.asked.length, 1);
  assert.equal(chunks(refused.log, "saveChunk").length, 2);

  // A picture that could not be read: the notice says to allow the sites and try again, and
  // trying a picture of that site again asks again; a picture of the page's own site does not.
  const unread = browser({ page: (url) => { if (url.includes("cdn.example.net")) throw new Error("blocked"); return "own"; } });
  await settle();
  await unread.clickMenu("shelfFile", { srcUrl: "https://cdn.example.net/a.jpg" });
  assert.equal(unread.log.notes[0].message, "«pictureUnreadable»");
  await unread.clickMenu("shelfFile", { srcUrl: "https://example.org/own.png" });
  assert.equal(unread.log.asked.length, 1, "the page's own picture is read without asking again");
  await unread.clickMenu("shelfFile", { srcUrl: "https://cdn.example.net/b.jpg" });
  assert.equal(unread.log.asked.length, 2, "asked again on the try after the notice");

  const held = browser({ site: () => "y", granted: true });
  await settle();
  await held.clickMenu("picture", { srcUrl: "https://example.org/3.png" });
  assert.equal(held.log.asked.length, 0);
  assert.equal(bytesOf(held.log, "saveChunk"), "y");
});

// "Put on the PELMORA shelf": on a link the link, whatever is selected elsewhere on the page (which
// Firefox tells of as well); on a selection the selected text; elsewhere the page's address.
const shelfCases = [
  { what: "a link, a sentence selected elsewhere", info: { linkUrl: "https://example.org/a", selectionText: "A sentence.", pageUrl: "https://example.org/" }, text: "https://example.org/a" },
  { what: "a selection", info: { selectionText: "A sentence.", pageUrl: "https://example.org/" }, text: "A sentence." },
  { what: "the page", info: { pageUrl: "https://example.org/" }, text: "https://example.org/" },
];
for (const c of shelfCases) {
  test(`the shelf entry on ${c.what}`, async () => {
    const session = browser({ firefox: true });
    await settle();
    await session.clickMenu("shelfLink", c.info);
    assert.deepEqual(session.log.posted.filter((m) => m.type === "shelfAdd").map((m) => m.text), [c.text]);
  });
}

test("a save while the host cannot be started says so", async () => {
  const session = browser({ hostFound: false, page: () => "z" });
  await settle();
  session.chrome.contextMenus.onClicked.fire({ menuItemId: "picture", frameId: 0, srcUrl: "https://example.org/p.png" }, { id: 1 });
  await settle();
  assert.equal(session.log.notes.length, 1);
  assert.equal(session.log.notes[0].title, "«saveFailed»");
  assert.equal(session.log.notes[0].message, "«hostMissing»");
});

test("a running download is reported about once a second until it ends", async () => {
  const item = { id: 4, state: "in_progress", filename: "/home/someone/Downloads/big.iso", bytesReceived: 0, totalBytes: 4000 };
  const session = browser({ downloads: [item] });
  await settle();
  // The browser tells of the start, and then of nothing until the end.
  session.chrome.downloads.onCreated.fire({ ...item });
  session.chrome.downloads.onChanged.fire({ id: 4, filename: { current: item.filename } });
  await settle();
  for (const received of [1000, 2500, 3900]) {
    item.bytesReceived = received;
    await session.advance(1000);
  }
  const reports = () => session.log.posted.filter((m) => m.type === "download").map((m) => m.download);
  const seen = [...new Set(reports().map((d) => d.received))];
  assert.deepEqual(seen, [0, 1000, 2500, 3900]);
  assert.ok(reports().every((d) => d.id === "4" && d.name === "big.iso" && d.total === 4000 && d.state === "in_progress"));

  item.state = "complete";
  item.bytesReceived = 4000;
  session.chrome.downloads.onChanged.fire({ id: 4, state: { current: "complete" } });
  await settle();
  const count = reports().length;
  assert.equal(reports().at(-1).state, "complete");
  await session.advance(5000);
  assert.equal(reports().length, count, "no reports after the end");
});

test("a host that could not be started is tried again, less often each time, and the state forgotten", async () => {
  const session = browser({ hostFound: false });
  await settle();
  assert.equal(session.log.connects, 1);
  await session.advance(1999);
  assert.equal(session.log.connects, 1);
  await session.advance(1);
  assert.equal(session.log.connects, 2);
  await session.advance(4000);
  assert.equal(session.log.connects, 3);
  let latest = null;
  session.chrome.runtime.onMessage.fire({ type: "latest" }, {}, (state) => { latest = state; });
  assert.deepEqual(JSON.parse(JSON.stringify(latest)), { app: { running: false } });
});

test("a host that answers is kept: no second start", async () => {
  const session = browser();
  await settle();
  await session.advance(120000);
  assert.equal(session.log.connects, 1);
});

test("in Firefox, through its own interface: the host starts, a picture is saved and a download followed", async () => {
  const item = { id: 2, state: "in_progress", filename: "/home/someone/Downloads/a.bin", bytesReceived: 10, totalBytes: 100 };
  const session = browser({ firefox: true, page: (url) => "bytes of " + url, downloads: [item] });
  await settle();
  assert.equal(session.log.connects, 1);
  assert.equal(session.log.posted[0].type, "hello");
  await session.clickMenu("shelfFile", { srcUrl: "http://127.0.0.1:8080/p.png" });
  assert.equal(bytesOf(session.log, "shelfChunk"), "bytes of http://127.0.0.1:8080/p.png");
  assert.deepEqual(session.log.notes, []);
  session.chrome.downloads.onCreated.fire({ ...item });
  session.chrome.downloads.onChanged.fire({ id: 2, filename: { current: item.filename } });
  await settle();
  item.bytesReceived = 60;
  await session.advance(1000);
  const received = session.log.posted.filter((m) => m.type === "download").map((m) => m.download.received);
  assert.deepEqual([...new Set(received)], [10, 60]);
  let latest = null;
  session.chrome.runtime.onMessage.fire({ type: "latest" }, {}, (state) => { latest = state; });
  assert.equal(latest.app.running, false);
});
