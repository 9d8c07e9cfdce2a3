// The stand-in page of a build without the real one: it speaks the bridge just enough to start
// (bootstrap, then ui_ready) and shows what bootstrap answered.
const pending = new Map();
let next = 1;
window.__tarvel = {
  settle(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value);
  },
  event() {},
};
function invoke(cmd, args = {}) {
  const id = next++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.tarvel.postMessage({ id, cmd, args });
  });
}
const status = document.getElementById("status");
invoke("bootstrap")
  .then((boot) => {
    status.textContent = `${boot.brandMark} ${boot.launcherVersion}`;
  })
  .catch((error) => {
    status.textContent = String(error);
  })
  .finally(() => invoke("ui_ready"));
