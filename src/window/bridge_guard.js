// Runs first in the page's main frame (and in no other frame): it wraps every message the page
// posts to the shell as {token, message}. The shell answers only messages that carry this token,
// which no other frame can read, so the account site's frame cannot call commands.
(() => {
  if (window !== window.top || location.protocol !== "tarvel:") return;
  const token = "@TOKEN@";
  const keep = [];
  for (const name of ["tarvel", "tarvelWindow"]) {
    const handler = window.webkit?.messageHandlers?.[name];
    if (!handler) continue;
    const post = handler.postMessage.bind(handler);
    Object.defineProperty(handler, "postMessage", {
      value: (message) => post({ token, message }),
    });
    keep.push(handler);
  }
  // The wrapped handlers must outlive any garbage collection: the page finds the same objects.
  Object.defineProperty(window, Symbol("tarvel.bridge"), { value: keep });
})();
