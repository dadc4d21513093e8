// The page side of the bridge. The page queues commands for the native host
// with hybrid.require('hybrid/exec').exec(success, fail, service, action, args);
// the host collects them and answers through nativeCallback (or
// hybrid.callbackSuccess/callbackError). How the page tells the host that
// commands wait is chosen with setSignalRoad: 'xhrPayload' (the default),
// 'xhrPoke', 'frame', 'fragment' or 'none'.
//
// Load it before the page's own scripts. Once the document has been parsed
// (DOMContentLoaded, or the next timer turn when the script is loaded later)
// the document event "deviceready" fires, once: from then on the bridge and
// the host can be used. A listener added later is still called.
(function (global) {
  'use strict';

  if (global.hybrid) return;  // loaded twice: the first copy keeps its callbacks

  var STATUS_NO_RESULT = 0;
  var STATUS_OK = 1;
  var EXEC_PATH = '/!bridge_exec';

  function logLine(text) {
    if (global.console && typeof global.console.log === 'function') global.console.log(text);
  }

  // ---- arguments -------------------------------------------------------

  var BASE64_DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

  function base64FromBytes(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 3) {
      var left = bytes.length - i;
      var n = (bytes[i] << 16) | ((left > 1 ? bytes[i + 1] : 0) << 8) | (left > 2 ? bytes[i + 2] : 0);
      text += BASE64_DIGITS.charAt((n >> 18) & 63) + BASE64_DIGITS.charAt((n >> 12) & 63) +
          (left > 1 ? BASE64_DIGITS.charAt((n >> 6) & 63) : '=') + (left > 2 ? BASE64_DIGITS.charAt(n & 63) : '=');
    }
    return text;
  }

  // Byte buffers cannot travel as JSON, so they go as base-64 text that the
  // host turns back into bytes.
  function wireArgument(arg) {
    var bytes = null;
    if (typeof ArrayBuffer !== 'undefined') {
      if (arg instanceof ArrayBuffer) bytes = new Uint8Array(arg);
      else if (ArrayBuffer.isView(arg)) bytes = new Uint8Array(arg.buffer, arg.byteOffset, arg.byteLength);
    }
    return bytes ? { HBType: 'ArrayBuffer', data: base64FromBytes(bytes) } : arg;
  }

  // ---- callbacks -------------------------------------------------------

  var callbacks = {};
  // Starts anywhere, so that a late answer meant for a page that has since
  // been reloaded does not find a callback of the new page under its id.
  var nextCallbackNumber = Math.floor(Math.random() * 1000000000);

  function newCallbackId(service) {
    // The host refuses ids with other characters, and the answer would be lost.
    return String(service).replace(/[^A-Za-z0-9._-]/g, '').slice(0, 80) + nextCallbackNumber++;
  }

  // OK calls success; "no result" kept open does nothing; anything else fails.
  function deliver(callbackId, status, message, keepCallback) {
    var callback = callbacks[callbackId];
    if (!callback) return;
    if (!keepCallback) delete callbacks[callbackId];
    var handler = null;
    if (status === STATUS_OK) handler = callback.success;
    else if (!(status === STATUS_NO_RESULT && keepCallback)) handler = callback.fail;
    if (typeof handler !== 'function') return;
    try {
      handler(message);
    } catch (e) {
      logLine('hybrid: error in callback ' + callbackId + ': ' + e);
    }
  }

  // ---- the command queue and the roads to the host ----------------------

  var waitingCommands = [];  // JSON text of each command, in order
  var signalled = false;     // the host has been told that the waiting commands wait
  var pokeCounter = 0;       // the "rc" of this page's last poke; the first poke is 1
  var identityNumber;        // the host's number from the user agent, read once
  var inHostScript = 0;      // how deep the host's scripts are running, which take the batch at their end

  // The largest batch (in characters of JSON) a request carries in a header.
  var MAX_CARRIED_BATCH = 32768;

  function waitingLength() {
    var length = 0;
    for (var i = 0; i < waitingCommands.length; i++) length += waitingCommands[i].length + 1;
    return length;
  }

  function takeBatch() {
    if (!waitingCommands.length) return '';
    var batch = '[' + waitingCommands.join(',') + ']';
    waitingCommands = [];
    signalled = false;
    return batch;
  }

  function hostIdentity() {
    if (identityNumber === undefined) {
      var found = /\((-?\d+)\)\s*$/.exec((global.navigator && global.navigator.userAgent) || '');
      identityNumber = found ? found[1] : null;
    }
    return identityNumber;
  }

  // Header values must stay printable ASCII; JSON escapes keep the batch intact.
  function asciiJson(text) {
    return text.replace(/[^\x20-\x7e]/g, function (c) {
      return '\\u' + ('0000' + c.charCodeAt(0).toString(16)).slice(-4);
    });
  }

  // A host whose web view offers it takes the request by its own channel,
  // which costs far less than an XMLHttpRequest: it cancels the event that
  // hands the request over. Elsewhere the event goes unanswered.
  function handedToHost(headers) {
    var document = global.document;
    if (typeof global.CustomEvent !== 'function' || !document) return false;
    try {
      var event = new global.CustomEvent('hbhostrequest', {
        cancelable: true,
        detail: JSON.stringify({ url: EXEC_PATH, headers: headers })
      });
      return !document.dispatchEvent(event);
    } catch (e) {
      return false;  // a page that replaced the event's pieces still reaches the host
    }
  }

  function sendExecRequest(batch) {
    var headers = {};
    var identity = hostIdentity();
    if (identity !== null) headers.vc = identity;
    // After a page load the host serves only poke number 1, then each higher
    // one. A request carrying its batch needs an "rc" too but is not a poke,
    // so it repeats the last number instead of using one up.
    headers.rc = String(batch ? pokeCounter : ++pokeCounter);
    if (batch) headers.cmds = asciiJson(batch);
    if (handedToHost(headers)) return;
    var xhr = new XMLHttpRequest();
    xhr.open('GET', EXEC_PATH, true);
    Object.keys(headers).forEach(function (name) { xhr.setRequestHeader(name, headers[name]); });
    xhr.send(null);
  }

  // Each road tells the host that commands wait, and answers whether it did.
  // A road that carries the batch takes it out of the queue; the others leave
  // it for the host to fetch.
  var signalRoads = {
    // A frame navigation to the "bridge" scheme, which the host refuses and
    // answers by fetching.
    frame: function () {
      var frame = global.document.createElement('iframe');
      if (frame.style) frame.style.display = 'none';
      frame.src = 'bridge://ready';
      var parent = global.document.body || global.document.documentElement;
      parent.appendChild(frame);
      parent.removeChild(frame);
      return true;
    },
    xhrPoke: function () { sendExecRequest(''); return true; },
    // The batch in the request itself, so that the host need not fetch it;
    // one too large for a request header waits to be fetched.
    xhrPayload: function () { sendExecRequest(waitingLength() > MAX_CARRIED_BATCH ? '' : takeBatch()); return true; },
    fragment: function () { global.location.hash = '%01' + encodeURIComponent(takeBatch()); return true; },
    // Commands wait for the host's next script, whose answer carries them.
    none: function () { return false; }
  };
  // The default needs no element of the page and no navigation, so it also
  // works while the page is still loading, and spares the host a script to
  // fetch the batch.
  var signalRoad = 'xhrPayload';

  function setSignalRoad(name) {
    if (!Object.prototype.hasOwnProperty.call(signalRoads, name)) {
      throw new Error('hybrid: unknown signal road ' + name);
    }
    signalRoad = name;
  }

  function exec(success, fail, service, action, args) {
    if (args === undefined || args === null) args = [];
    if (!Array.isArray(args)) {
      throw new TypeError('hybrid: the arguments of ' + service + '.' + action + ' must be an array');
    }
    var callbackId = null;
    if (success || fail) callbackId = newCallbackId(service);
    // Serialised now, so that later changes to the arguments do not travel.
    var command = JSON.stringify([callbackId, service, action, args.map(wireArgument)]);
    if (callbackId !== null) callbacks[callbackId] = { success: success, fail: fail };
    waitingCommands.push(command);
    // One signal is enough until the host takes what waits: it fetches
    // everything. Commands left by the road that never signals go with the
    // next signal. The host may have fetched before the road returns. A
    // command made while one of the host's scripts runs (a callback calling
    // the host again) needs no signal: the script's answer carries it.
    if (!signalled && !inHostScript) signalled = signalRoads[signalRoad]() && waitingCommands.length > 0;
  }

  // Runs `work` as a script of the host's, and answers the commands waiting
  // at its end. Should the work end abruptly, whatever waits is signalled.
  function answeringWaitingCommands(work) {
    var finished = false;
    inHostScript++;
    try {
      work();
      finished = true;
    } finally {
      inHostScript--;
      if (!finished && !signalled && !inHostScript && waitingCommands.length) signalled = signalRoads[signalRoad]();
    }
    return inHostScript ? '' : takeBatch();
  }

  // ---- what the host evaluates ------------------------------------------

  var execModule = {
    exec: exec,
    setSignalRoad: setSignalRoad,
    // The waiting batch as JSON text, or '' when nothing waits; empties the queue.
    nativeFetchMessages: takeBatch,
    // The host enqueues whatever its script returns, so the commands this
    // callback queues go back in the same answer.
    nativeCallback: function (callbackId, status, message, keepCallback) {
      return answeringWaitingCommands(function () { deliver(callbackId, status, message, keepCallback); });
    },
    nativeEvalAndFetch: function (func) {
      return answeringWaitingCommands(function () {
        try {
          func();
        } catch (e) {
          logLine('hybrid: error in script from the host: ' + e);
        }
      });
    }
  };

  var modules = { 'hybrid/exec': execModule };

  function makeEvent(type, data) {
    var event = global.document.createEvent('Events');
    event.initEvent(type, false, false);
    if (data) {
      for (var key in data) {
        if (Object.prototype.hasOwnProperty.call(data, key)) event[key] = data[key];
      }
    }
    return event;
  }

  global.hybrid = {
    // State the native plugins keep in the page.
    plugins: {
      Keyboard: { isVisible: false }
    },
    require: function (name) {
      if (!Object.prototype.hasOwnProperty.call(modules, name)) throw new Error('hybrid: no module ' + name);
      return modules[name];
    },
    // `result` is the host's result object: {status, message, keepCallback}.
    callbackSuccess: function (callbackId, result) {
      deliver(callbackId, result.status, result.message, result.keepCallback);
    },
    callbackError: function (callbackId, result) {
      // An error answer never reaches success, whatever its status says.
      var status = result.status === STATUS_OK ? -1 : result.status;
      deliver(callbackId, status, result.message, result.keepCallback);
    },
    // Handlers run on the next timer turn, outside the host's script, unless
    // bNoDetach asks for them to run before this returns (the host is about
    // to be suspended).
    fireDocumentEvent: function (type, data, bNoDetach) {
      var event = makeEvent(type, data);
      if (bNoDetach) global.document.dispatchEvent(event);
      else global.setTimeout(function () { global.document.dispatchEvent(event); }, 0);
    },
    // Handlers run before this returns.
    fireWindowEvent: function (type, data) {
      global.dispatchEvent(makeEvent(type, data));
    }
  };

  // "deviceready" is a state rather than a moment: a listener added after it
  // has fired is called on the next timer turn, as if it had been waiting.
  var deviceReadyEvent = null;
  var addDocumentListener = global.document.addEventListener;
  global.document.addEventListener = function (type, listener, options) {
    if (type !== 'deviceready' || !deviceReadyEvent) {
      return addDocumentListener.call(global.document, type, listener, options);
    }
    var event = deviceReadyEvent;
    global.setTimeout(function () {
      if (typeof listener === 'function') listener.call(global.document, event);
      else if (listener && typeof listener.handleEvent === 'function') listener.handleEvent(event);
    }, 0);
  };

  function fireDeviceReady() {
    if (deviceReadyEvent) return;
    deviceReadyEvent = makeEvent('deviceready', null);
    global.document.dispatchEvent(deviceReadyEvent);
  }
  if (global.document.readyState === 'loading') {
    global.document.addEventListener('DOMContentLoaded', fireDeviceReady, false);
  } else {
    global.setTimeout(fireDeviceReady, 0);
  }
})(this);
