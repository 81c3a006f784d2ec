// Test-only service worker: connects to the native-messaging host, sends a fixed list of
// requests one after another and posts each reply (or the reason the port closed) to the
// loopback collector of the test that started the browser. The collector's address comes
// from config.js, which the test writes next to this file.
importScripts("config.js");

const requests = [
  {v: 1, type: "status"},
  {v: 1, type: "generate"},
  {v: 1, type: "copy", value: "browser secret 42"},
];

function report(entry) {
  return fetch(COLLECTOR_URL, {method: "POST", body: JSON.stringify(entry)}).catch(() => {});
}

function run() {
  let port;
  try {
    port = chrome.runtime.connectNative("com.corvanta.host");
  } catch (error) {
    report({event: "connectFailed", message: String(error)});
    return;
  }
  let next = 0;
  port.onMessage.addListener(async (reply) => {
    await report({event: "reply", request: requests[next], reply: reply});
    next += 1;
    if (next < requests.length) {
      port.postMessage(requests[next]);
    } else {
      port.disconnect();
      report({event: "done"});
    }
  });
  port.onDisconnect.addListener(() => {
    const error = chrome.runtime.lastError;
    report({event: "disconnected", message: error ? error.message : ""});
  });
  port.postMessage(requests[0]);
}

run();
