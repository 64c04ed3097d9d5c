// SPDX-License-Identifier: MIT
const send = (message) => chrome.runtime.sendMessage(message);

function show(state) {
  if (!state || !state.app) return;
  document.getElementById("status").textContent = state.app.running
    ? `PELMORA ${state.app.version} · battery ${Math.round(state.battery.percent)}%`
    : "PELMORA is not running";
  if (!state.app.running) return;
  document.getElementById("idle").checked = state.idle.on;
  document.getElementById("lid").checked = state.lid.on;
  document.getElementById("mute").checked = state.audio.muted;
  if (state.audio.volume !== undefined) document.getElementById("volume").value = state.audio.volume;
}

const answered = (answer) => show(answer && answer.state);
send({ type: "state" }).then(answered);
document.getElementById("launch").onclick = () => send({ type: "launch" }).then(answered);
document.getElementById("open").onclick = () => send({ type: "open" });
for (const key of ["idle", "lid", "mute"])
  document.getElementById(key).onchange = (e) => send({ type: "set", key, value: e.target.checked }).then(answered);
document.getElementById("volume").oninput = (e) =>
  send({ type: "set", key: "volume", value: Number(e.target.value) }).then(answered);
for (const type of ["lidConfirm", "lidCancel", "displayOff"])
  document.getElementById(type).onclick = () => send({ type }).then(answered);
setInterval(() => send({ type: "latest" }).then(show), 1500);
