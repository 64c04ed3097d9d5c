// SPDX-License-Identifier: MIT
const api = globalThis.browser ?? globalThis.chrome;
const send = (message) => api.runtime.sendMessage(message);
const byId = (id) => document.getElementById(id);
const say = (key, ...values) => api.i18n.getMessage(key, values.map(String));

for (const element of document.querySelectorAll("[data-text]")) element.textContent = say(element.dataset.text);
byId("volume").title = say("volume");

// Only what applies to this computer shows: the charge and the lid with a battery, the
// sound with an output device, the battery question while it is asked.
function show(state) {
  if (!state || !state.app) return;
  const running = state.app.running === true;
  byId("launch").hidden = running;
  byId("controls").hidden = !running;
  if (!running) {
    byId("line").textContent = say("offline");
    return;
  }
  const battery = state.battery && state.battery.present === true;
  const parts = [say("running", state.app.version)];
  if (battery) parts.push(say("battery", Math.round(state.battery.percent)));
  byId("line").textContent = parts.join(" · ");
  byId("idle").checked = state.idle && state.idle.on;
  byId("lidRow").hidden = !battery;
  byId("lid").checked = state.lid && state.lid.on;
  byId("lid").disabled = !!(state.lid && state.lid.busy);
  byId("lidAsk").hidden = !(state.lid && state.lid.confirm);
  const audio = state.audio || {};
  byId("muteRow").hidden = audio.device === undefined;
  byId("mute").checked = audio.muted === true;
  byId("volume").hidden = audio.hasVolume !== true;
  if (audio.volume !== undefined) byId("volume").value = audio.volume;
}

const answered = (answer) => show(answer && answer.state);
send({ type: "latest" }).then(show);
send({ type: "state" }).then(answered);
byId("launch").onclick = () => send({ type: "launch" }).then(answered);
byId("open").onclick = () => send({ type: "open" });
for (const key of ["idle", "lid", "mute"])
  byId(key).onchange = (e) => send({ type: "set", key, value: e.target.checked }).then(answered);
byId("volume").oninput = (e) => send({ type: "set", key: "volume", value: Number(e.target.value) }).then(answered);
for (const type of ["lidConfirm", "lidCancel", "displayOff"])
  byId(type).onclick = () => send({ type }).then(answered);
setInterval(() => send({ type: "latest" }).then(show), 1500);
