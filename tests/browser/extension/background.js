// Opens the host's port at once, reports every message from the host and the
// port's end to the test's listener, and passes on what the test queues.
importScripts('report.js');  // written by the test: const REPORT = "http://127.0.0.1:PORT"

function report(path, body) {
  return fetch(REPORT + path, {method: 'POST', body: JSON.stringify(body)}).catch(() => {});
}

const port = chrome.runtime.connectNative('com.varnholt.pontil');
port.onMessage.addListener((message) => report('/frame', message));
port.onDisconnect.addListener(() => {
  const error = chrome.runtime.lastError ? chrome.runtime.lastError.message : null;
  report('/disconnect', {error});
});
// Keys out of order, nested too: the host sorts them.
port.postMessage({type: 'hello', zeta: {b: 2, a: 1}, browser: 'Chromium'});

async function poll() {
  try {
    const answer = await fetch(REPORT + '/poll');
    for (const message of await answer.json()) port.postMessage(message);
  } catch (e) {}
  setTimeout(poll, 100);
}
poll();
