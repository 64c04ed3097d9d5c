// SPDX-License-Identifier: MIT
// The extension's side of the bridge: one native-messaging port to the PELMORA host, requests
// tied to their answers by "id", pushes kept as the latest state.
// Firefox's interface is `browser`, with promises; Chromium's is `chrome`.
const api = globalThis.browser ?? globalThis.chrome;
const HOST = "com.pelmora.bridge";
const CHUNK = 512 * 1024;
// Pictures of any site are read with these, asked for once, on the first save.
const PICTURE_ORIGINS = { origins: ["http://*/*", "https://*/*"] };
// How often a running download's bytes are read: the browser tells of no byte counts itself.
const DOWNLOAD_POLL = 1000;
// After the host could not be started (the program wrote its manifest later, or was being
// installed), it is tried again, less often each time.
const RECONNECT_FIRST = 2000;
const RECONNECT_LAST = 60000;
let port = null;
let next = 1;
const waiting = new Map();
let latest = { app: { running: false } };
let reconnectDelay = RECONNECT_FIRST;
let reconnectTimer = null;
let pictureAccess = false;
let pictureRefused = false;
// The site whose picture could not be read while the sites were refused: the notice said to allow
// them and try again, so saving a picture of it asks again.
let unreadSite = null;
let downloadTimer = null;

const say = (key, fallback) => (api.i18n && api.i18n.getMessage(key)) || fallback;

function connect() {
  if (reconnectTimer !== null) clearTimeout(reconnectTimer);
  reconnectTimer = null;
  const opened = api.runtime.connectNative(HOST);
  port = opened;
  opened.onMessage.addListener((message) => {
    reconnectDelay = RECONNECT_FIRST;
    if (message.state) latest = message.state;
    if (message.select) selectCall(message.select);
    if (message.id !== undefined && waiting.has(message.id)) {
      waiting.get(message.id)(message);
      waiting.delete(message.id);
    }
  });
  opened.onDisconnect.addListener(() => {
    if (port !== opened) return;
    port = null;
    latest = { app: { running: false } };
    for (const done of waiting.values()) done({ error: "offline" });
    waiting.clear();
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      if (!port) connect();
    }, reconnectDelay);
    reconnectDelay = Math.min(reconnectDelay * 2, RECONNECT_LAST);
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

// From here: allowed for the page the person acted on (its menu, the toolbar button), with the
// sites' permission, or from a site that lets any page read it.
async function fetchHere(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// From the page that shows the picture, as the page itself reads it (its own site's pictures,
// with its cookies); possible once the person acted on that page.
async function fetchInPage(url, tabId, frameId) {
  const [result] = await api.scripting.executeScript({
    target: frameId ? { tabId, frameIds: [frameId] } : { tabId },
    func: async (address) => {
      const response = await fetch(address);
      if (!response.ok) return null;
      // Read as a Blob: in Firefox the page's ArrayBuffer cannot be viewed from the script's
      // own world, while a Blob reads the same everywhere.
      const blob = await response.blob();
      const url = await new Promise((done, fail) => {
        const reader = new FileReader();
        reader.onload = () => done(String(reader.result));
        reader.onerror = () => fail(reader.error);
        reader.readAsDataURL(blob);
      });
      return url.slice(url.indexOf(",") + 1);
    },
    args: [url],
  });
  if (!result || typeof result.result !== "string") throw new Error("not read");
  return Uint8Array.from(atob(result.result), (c) => c.charCodeAt(0));
}

async function pictureBytes(url, tabId, frameId) {
  if (url.startsWith("data:") || url.startsWith("blob:")) return fetchHere(url);
  try {
    return await fetchHere(url);
  } catch (error) {
    if (tabId === undefined || tabId < 0) throw error;
    return fetchInPage(url, tabId, frameId);
  }
}

function siteOf(url) {
  try {
    const origin = new URL(url).origin;
    return origin === "null" ? null : origin;
  } catch (error) {
    return null;
  }
}

function pictureName(url) {
  try {
    const last = new URL(url).pathname.split("/").pop();
    return decodeURIComponent(last || "") || "picture";
  } catch (error) {
    return "picture";
  }
}

function tell(title, message) {
  api.notifications.create({ type: "basic", iconUrl: "icons/128.png", title, message });
}

// The menu's two picture entries. `onShelf` puts it on the shelf instead of keeping it.
async function savePicture(info, tab, onShelf = false) {
  // Asked at once, while the person's click still counts: the first save asks for the sites.
  // A refusal holds until the browser restarts, the pictures then read as their page reads them,
  // but for another picture of a site whose picture could not be read that way.
  const site = siteOf(info.srcUrl);
  let asked = null;
  if (!pictureAccess && (!pictureRefused || (site !== null && site === unreadSite))) {
    try {
      asked = api.permissions.request(PICTURE_ORIGINS);
    } catch (error) {
      asked = null;
    }
  }
  if (asked) {
    pictureAccess = await asked.then((granted) => granted === true, () => false);
    pictureRefused = !pictureAccess;
  }
  const failed = onShelf ? say("shelfFailed", "The picture was not put on the PELMORA shelf")
                         : say("saveFailed", "The picture was not saved to PELMORA");
  let bytes;
  try {
    bytes = await pictureBytes(info.srcUrl, tab ? tab.id : undefined, info.frameId);
  } catch (error) {
    if (!pictureAccess) unreadSite = site;
    tell(failed, say("pictureUnreadable", "This site does not let the picture be read."));
    return { error: "fetch" };
  }
  const answer = await transfer(onShelf ? "shelfChunk" : "saveChunk", bytes, pictureName(info.srcUrl));
  if (!answer || answer.error) {
    tell(failed, answer && answer.error === "offline" ? say("hostMissing", "PELMORA is not installed for this browser.")
                                                      : say("hostRefused", "PELMORA could not keep the file."));
    return answer || { error: "offline" };
  }
  if (!onShelf && answer.path) await ask({ type: "reveal", path: answer.path });
  return answer;
}

api.runtime.onInstalled.addListener(() => {
  api.contextMenus.create({ id: "picture", title: say("menuPicture", "Save picture to PELMORA"), contexts: ["image"] });
  api.contextMenus.create({ id: "shelfLink", title: say("menuShelf", "Put on the PELMORA shelf"), contexts: ["link", "selection", "page"] });
  api.contextMenus.create({ id: "shelfFile", title: say("menuShelfPicture", "Put the picture on the PELMORA shelf"), contexts: ["image"] });
});

api.contextMenus.onClicked.addListener((info, tab) => {
  if (info.menuItemId === "picture") savePicture(info, tab);
  else if (info.menuItemId === "shelfFile") savePicture(info, tab, true);
  // On a link, the link: Firefox also tells of a selection elsewhere on the page, which Chromium
  // leaves out.
  else if (info.menuItemId === "shelfLink") ask({ type: "shelfAdd", text: info.linkUrl || info.selectionText || info.pageUrl });
});

if (api.permissions) {
  api.permissions.contains(PICTURE_ORIGINS).then((granted) => { pictureAccess = granted; }, () => {});
  const recheck = () => api.permissions.contains(PICTURE_ORIGINS).then((granted) => { pictureAccess = granted; }, () => {});
  if (api.permissions.onAdded) api.permissions.onAdded.addListener(recheck);
  if (api.permissions.onRemoved) api.permissions.onRemoved.addListener(recheck);
}

// Progress of the browser's own downloads, for the island: each change, and while any runs,
// its bytes once a second.
function report(item) {
  ask({
    type: "download",
    download: { id: String(item.id), state: item.state, name: item.filename.split("/").pop(),
                received: item.bytesReceived, total: item.totalBytes },
  });
}

async function pollDownloads() {
  const running = await api.downloads.search({ state: "in_progress" });
  for (const item of running) if (item.filename) report(item);
  if (running.length === 0 && downloadTimer !== null) {
    clearInterval(downloadTimer);
    downloadTimer = null;
  }
}

function followDownloads() {
  if (downloadTimer === null) downloadTimer = setInterval(pollDownloads, DOWNLOAD_POLL);
}

api.downloads.onChanged.addListener(async (delta) => {
  const [item] = await api.downloads.search({ id: delta.id });
  if (!item) return;
  if (item.filename) report(item);
  if (item.state === "in_progress") followDownloads();
});
if (api.downloads.onCreated) api.downloads.onCreated.addListener(followDownloads);

// The address of the page in front, for the assistant's "This page".
async function reportPage() {
  const [tab] = await api.tabs.query({ active: true, lastFocusedWindow: true });
  if (tab && tab.url) ask({ type: "page", url: tab.url });
}
api.tabs.onActivated.addListener(reportPage);
api.tabs.onUpdated.addListener((_id, change, tab) => {
  if (tab.active && change.url) reportPage();
});
api.windows.onFocusChanged.addListener(reportPage);

// PELMORA's call controls ask for the call's tab: one whose address holds a call site (the one
// playing sound first, then the one in front), shown and its window focused.
async function selectCall(select) {
  const sites = Array.isArray(select.sites) ? select.sites.filter((site) => typeof site === "string" && site) : [];
  let found = false;
  try {
    const tabs = await api.tabs.query({});
    const calls = tabs.filter((tab) => tab.url && sites.some((site) => tab.url.includes(site)));
    const tab = calls.find((t) => t.audible) || calls.find((t) => t.active) || calls[0];
    if (tab) {
      await api.tabs.update(tab.id, { active: true });
      await api.windows.update(tab.windowId, { focused: true });
      found = true;
    }
  } catch (error) {
    found = false;
  }
  ask({ type: "selected", ask: select.ask, found });
}

// The popup's requests.
api.runtime.onMessage.addListener((message, _sender, reply) => {
  if (message.type === "latest") {
    reply(latest);
    return false;
  }
  ask(message).then(reply);
  return true;
});

connect();
