// SPDX-License-Identifier: MIT
// The extension's side of the bridge: one native-messaging port to the PELMORA host, requests
// tied to their answers by "id", pushes kept as the latest state.
const HOST = "com.pelmora.bridge";
const CHUNK = 512 * 1024;
let port = null;
let next = 1;
const waiting = new Map();
let latest = { app: { running: false } };

function connect() {
  port = chrome.runtime.connectNative(HOST);
  port.onMessage.addListener((message) => {
    if (message.state) latest = message.state;
    if (message.select) selectCall(message.select);
    if (message.id !== undefined && waiting.has(message.id)) {
      waiting.get(message.id)(message);
      waiting.delete(message.id);
    }
  });
  port.onDisconnect.addListener(() => {
    port = null;
    for (const done of waiting.values()) done({ error: "offline" });
    waiting.clear();
  });
  ask({ type: "hello" });
}

function ask(message) {
  if (!port) connect();
  const id = next++;
  return new Promise((done) => {
    waiting.set(id, done);
    port.postMessage({ ...message, id });
  });
}

function base64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// A file in numbered chunks; the answer to the last one names where it landed.
async function transfer(type, bytes, name) {
  const token = crypto.randomUUID();
  const total = Math.max(1, Math.ceil(bytes.length / CHUNK));
  let answer = null;
  for (let index = 0; index < total; ++index) {
    const data = base64(bytes.subarray(index * CHUNK, (index + 1) * CHUNK));
    answer = await ask({ type, token, index, total, data, name });
    if (answer.error) return answer;
  }
  return answer;
}

async function fetchBytes(url) {
  const response = await fetch(url);
  return new Uint8Array(await response.arrayBuffer());
}

chrome.runtime.onInstalled.addListener(() => {
  chrome.contextMenus.create({ id: "picture", title: "Save picture to PELMORA", contexts: ["image"] });
  chrome.contextMenus.create({ id: "shelfLink", title: "Put on the PELMORA shelf", contexts: ["link", "selection", "page"] });
  chrome.contextMenus.create({ id: "shelfFile", title: "Put the picture on the PELMORA shelf", contexts: ["image"] });
});

chrome.contextMenus.onClicked.addListener(async (info) => {
  if (info.menuItemId === "picture") {
    const saved = await transfer("saveChunk", await fetchBytes(info.srcUrl), info.srcUrl.split("/").pop());
    if (saved.path) await ask({ type: "reveal", path: saved.path });
  } else if (info.menuItemId === "shelfFile") {
    await transfer("shelfChunk", await fetchBytes(info.srcUrl), info.srcUrl.split("/").pop());
  } else if (info.menuItemId === "shelfLink") {
    await ask({ type: "shelfAdd", text: info.selectionText || info.linkUrl || info.pageUrl });
  }
});

// Progress of the browser's own downloads, for the island.
chrome.downloads.onChanged.addListener(async (delta) => {
  const [item] = await chrome.downloads.search({ id: delta.id });
  if (!item) return;
  ask({
    type: "download",
    download: { id: String(item.id), state: item.state, name: item.filename.split("/").pop(),
                received: item.bytesReceived, total: item.totalBytes },
  });
});

// The address of the page in front, for the assistant's "This page".
async function reportPage() {
  const [tab] = await chrome.tabs.query({ active: true, lastFocusedWindow: true });
  if (tab && tab.url) ask({ type: "page", url: tab.url });
}
chrome.tabs.onActivated.addListener(reportPage);
chrome.tabs.onUpdated.addListener((_id, change, tab) => {
  if (tab.active && change.url) reportPage();
});
chrome.windows.onFocusChanged.addListener(reportPage);

// PELMORA's call controls ask for the call's tab: one whose address holds a call site (the one
// playing sound first, then the one in front), shown and its window focused.
async function selectCall(select) {
  const sites = Array.isArray(select.sites) ? select.sites.filter((site) => typeof site === "string" && site) : [];
  let found = false;
  try {
    const tabs = await chrome.tabs.query({});
    const calls = tabs.filter((tab) => tab.url && sites.some((site) => tab.url.includes(site)));
    const tab = calls.find((t) => t.audible) || calls.find((t) => t.active) || calls[0];
    if (tab) {
      await chrome.tabs.update(tab.id, { active: true });
      await chrome.windows.update(tab.windowId, { focused: true });
      found = true;
    }
  } catch (error) {
    found = false;
  }
  ask({ type: "selected", ask: select.ask, found });
}

// The popup's requests.
chrome.runtime.onMessage.addListener((message, _sender, reply) => {
  if (message.type === "latest") {
    reply(latest);
    return false;
  }
  ask(message).then(reply);
  return true;
});

connect();
