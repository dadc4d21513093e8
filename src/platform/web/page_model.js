// The page's document and window model. Every new page evaluates this
// function expression and calls it once with the native hooks; it answers the
// entry points through which the native side drives the page. Nothing a page
// does may escape as an exception from the entry points: listener, handler
// and timer errors are reported and the page goes on.
(function (host) {
  'use strict';

  const global = globalThis;
  const PARENT = Symbol('parent');
  const CHILDREN = Symbol('children');
  const ATTRIBUTES = Symbol('attributes');
  const LISTENERS = Symbol('listeners');
  const STOP = Symbol('stop');
  const STOP_NOW = Symbol('stopNow');
  const DATA = Symbol('data');
  const XHR = Symbol('xhr');

  function reportError(error) {
    try {
      const isObject = error !== null && (typeof error === 'object' || typeof error === 'function');
      const message = error instanceof Error ? error.name + ': ' + error.message : String(error);
      const source = isObject && error.sourceURL ? String(error.sourceURL) : '';
      const line = isObject && error.line ? Number(error.line) : 0;
      host.reportException(message, source, line);
    } catch (ignored) {
      host.reportException('an exception without text', '', 0);
    }
  }

  function domError(name, message) {
    const error = new Error(message);
    error.name = name;
    return error;
  }

  // Events

  class Event {
    constructor(type, init) {
      this.type = type === undefined ? '' : String(type);
      this.bubbles = !!(init && init.bubbles);
      this.cancelable = !!(init && init.cancelable);
      this.defaultPrevented = false;
      this.target = null;
      this.currentTarget = null;
      this.eventPhase = 0;
      this.timeStamp = Date.now();
      this[STOP] = false;
      this[STOP_NOW] = false;
    }
    initEvent(type, bubbles, cancelable) {
      this.type = String(type);
      this.bubbles = !!bubbles;
      this.cancelable = !!cancelable;
      this.defaultPrevented = false;
    }
    preventDefault() {
      if (this.cancelable) this.defaultPrevented = true;
    }
    stopPropagation() {
      this[STOP] = true;
    }
    stopImmediatePropagation() {
      this[STOP] = true;
      this[STOP_NOW] = true;
    }
  }
  const NONE = 0;
  const CAPTURING_PHASE = 1;
  const AT_TARGET = 2;
  const BUBBLING_PHASE = 3;
  Object.assign(Event, { NONE, CAPTURING_PHASE, AT_TARGET, BUBBLING_PHASE });

  function listenerList(target, type, create) {
    let table = target[LISTENERS];
    if (!table) {
      if (!create) return null;
      table = Object.create(null);
      Object.defineProperty(target, LISTENERS, { value: table });
    }
    if (!table[type] && create) table[type] = [];
    return table[type] || null;
  }

  function captureOf(options) {
    if (typeof options === 'boolean') return options;
    return !!(options && typeof options === 'object' && options.capture);
  }

  function addListener(target, type, listener, options) {
    if (listener === null || (typeof listener !== 'function' && typeof listener !== 'object')) return;
    const capture = captureOf(options);
    const once = !!(options && typeof options === 'object' && options.once);
    const list = listenerList(target, String(type), true);
    if (list.some((entry) => entry.listener === listener && entry.capture === capture)) return;
    list.push({ listener, capture, once, removed: false });
  }

  function removeListener(target, type, listener, options) {
    const list = listenerList(target, String(type), false);
    if (!list) return;
    const capture = captureOf(options);
    const index = list.findIndex((entry) => entry.listener === listener && entry.capture === capture);
    if (index < 0) return;
    list[index].removed = true;
    list.splice(index, 1);
  }

  function callListener(listener, target, event) {
    try {
      if (typeof listener === 'function') {
        listener.call(target, event);
      } else if (listener && typeof listener.handleEvent === 'function') {
        listener.handleEvent(event);
      }
    } catch (error) {
      reportError(error);
    }
  }

  function invoke(target, event, phase) {
    event.currentTarget = target;
    event.eventPhase = phase;
    const list = listenerList(target, event.type, false);
    if (list) {
      for (const entry of list.slice()) {
        if (entry.removed) continue;
        if (phase === CAPTURING_PHASE && !entry.capture) continue;
        if (phase === BUBBLING_PHASE && entry.capture) continue;
        if (entry.once) removeListener(target, event.type, entry.listener, entry.capture);
        callListener(entry.listener, target, event);
        if (event[STOP_NOW]) return;
      }
    }
    if (phase === CAPTURING_PHASE) return;
    let handler = null;
    try {
      handler = target['on' + event.type];
    } catch (error) {
      reportError(error);
    }
    if (typeof handler === 'function') callListener(handler, target, event);
  }

  function parentInPath(target) {
    if (target === document) return global;
    if (target instanceof Node) return target[PARENT];
    return null;
  }

  function dispatch(target, event) {
    if (!(event instanceof Event)) throw new TypeError('dispatchEvent needs an Event');
    event.target = target;
    event[STOP] = false;
    event[STOP_NOW] = false;
    const path = [];
    for (let node = target; node; node = parentInPath(node)) path.push(node);
    for (let i = path.length - 1; i > 0 && !event[STOP]; --i) invoke(path[i], event, CAPTURING_PHASE);
    if (!event[STOP]) invoke(target, event, AT_TARGET);
    if (event.bubbles) {
      for (let i = 1; i < path.length && !event[STOP]; ++i) invoke(path[i], event, BUBBLING_PHASE);
    }
    event.currentTarget = null;
    event.eventPhase = NONE;
    return !event.defaultPrevented;
  }

  function fire(target, type, bubbles) {
    return dispatch(target, new Event(type, { bubbles: !!bubbles }));
  }

  class EventTarget {
    addEventListener(type, listener, options) {
      addListener(this, type, listener, options);
    }
    removeEventListener(type, listener, options) {
      removeListener(this, type, listener, options);
    }
    dispatchEvent(event) {
      return dispatch(this, event);
    }
  }

  // Nodes

  function detach(node) {
    const parent = node[PARENT];
    if (!parent) return;
    const siblings = parent[CHILDREN];
    const index = siblings.indexOf(node);
    if (index >= 0) siblings.splice(index, 1);
    node[PARENT] = null;
  }

  function isConnected(node) {
    for (let current = node; current; current = current[PARENT]) {
      if (current === document) return true;
    }
    return false;
  }

  // Calls visit(node) for the root and its descendants in document order.
  function walk(root, visit) {
    const stack = [root];
    while (stack.length > 0) {
      const node = stack.pop();
      if (visit(node) === false) return;
      const children = node[CHILDREN];
      for (let i = children.length - 1; i >= 0; --i) stack.push(children[i]);
    }
  }

  // Frames load nothing, but the web view's policy hears of every frame
  // navigation, as it would of a real one.
  function framesInserted(root) {
    walk(root, (node) => {
      if (node instanceof FrameElement && node.hasAttribute('src')) host.frameNavigate(node.getAttribute('src'));
    });
  }

  function elementsByTagName(root, name) {
    const wanted = String(name).toLowerCase();
    const found = [];
    walk(root, (node) => {
      if (node !== root && node instanceof Element && (wanted === '*' || node.localName === wanted)) found.push(node);
    });
    return found;
  }

  class Node extends EventTarget {
    constructor(nodeType, nodeName) {
      super();
      Object.defineProperty(this, 'nodeType', { value: nodeType, enumerable: true });
      Object.defineProperty(this, 'nodeName', { value: nodeName, enumerable: true });
      this[PARENT] = null;
      this[CHILDREN] = [];
    }
    get parentNode() {
      return this[PARENT];
    }
    get childNodes() {
      return this[CHILDREN].slice();
    }
    get children() {
      return this[CHILDREN].filter((node) => node instanceof Element);
    }
    get textContent() {
      let text = '';
      walk(this, (node) => {
        if (node instanceof Text) text += node[DATA];
      });
      return text;
    }
    set textContent(value) {
      for (const child of this[CHILDREN]) child[PARENT] = null;
      this[CHILDREN] = [];
      const text = value === null || value === undefined ? '' : String(value);
      if (text !== '') this.appendChild(new Text(text));
    }
    appendChild(child) {
      if (!(child instanceof Node)) throw new TypeError('appendChild needs a Node');
      if (child instanceof Document || this instanceof Text) {
        throw domError('HierarchyRequestError', 'The node cannot be inserted here.');
      }
      for (let node = this; node; node = node[PARENT]) {
        if (node === child) throw domError('HierarchyRequestError', 'A node cannot contain itself.');
      }
      detach(child);
      child[PARENT] = this;
      this[CHILDREN].push(child);
      if (isConnected(child)) framesInserted(child);
      return child;
    }
    removeChild(child) {
      if (!(child instanceof Node) || child[PARENT] !== this) {
        throw domError('NotFoundError', 'The node to remove is not a child of this node.');
      }
      detach(child);
      return child;
    }
  }
  Object.assign(Node, { ELEMENT_NODE: 1, TEXT_NODE: 3, DOCUMENT_NODE: 9 });

  class Text extends Node {
    constructor(data) {
      super(Node.TEXT_NODE, '#text');
      this[DATA] = data === undefined ? '' : String(data);
    }
    get data() {
      return this[DATA];
    }
    set data(value) {
      this[DATA] = String(value);
    }
    get nodeValue() {
      return this[DATA];
    }
    set nodeValue(value) {
      this[DATA] = String(value);
    }
    get textContent() {
      return this[DATA];
    }
    set textContent(value) {
      this[DATA] = value === null || value === undefined ? '' : String(value);
    }
  }

  function findAttribute(element, name) {
    const wanted = String(name).toLowerCase();
    return element[ATTRIBUTES].find((entry) => entry[0] === wanted) || null;
  }

  class Element extends Node {
    constructor(localName) {
      super(Node.ELEMENT_NODE, localName.toUpperCase());
      Object.defineProperty(this, 'localName', { value: localName });
      Object.defineProperty(this, 'tagName', { value: localName.toUpperCase(), enumerable: true });
      this[ATTRIBUTES] = [];
    }
    get id() {
      const value = this.getAttribute('id');
      return value === null ? '' : value;
    }
    set id(value) {
      this.setAttribute('id', value);
    }
    get attributes() {
      return this[ATTRIBUTES].map((entry) => ({ name: entry[0], value: entry[1] }));
    }
    getAttribute(name) {
      const entry = findAttribute(this, name);
      return entry ? entry[1] : null;
    }
    hasAttribute(name) {
      return findAttribute(this, name) !== null;
    }
    setAttribute(name, value) {
      const text = String(value);
      const entry = findAttribute(this, name);
      if (entry) {
        entry[1] = text;
      } else {
        this[ATTRIBUTES].push([String(name).toLowerCase(), text]);
      }
      attributeChanged(this, String(name).toLowerCase(), text);
    }
    removeAttribute(name) {
      const entry = findAttribute(this, name);
      if (entry) this[ATTRIBUTES].splice(this[ATTRIBUTES].indexOf(entry), 1);
    }
    getElementsByTagName(name) {
      return elementsByTagName(this, name);
    }
  }

  class FrameElement extends Element {
    get src() {
      const value = this.getAttribute('src');
      if (value === null) return '';
      const resolved = host.resolveUrl(value);
      return resolved === null ? value : resolved;
    }
    set src(value) {
      this.setAttribute('src', value);
    }
  }

  function attributeChanged(element, name, value) {
    if (name === 'src' && element instanceof FrameElement && isConnected(element)) host.frameNavigate(value);
  }

  function createElement(tagName) {
    const localName = String(tagName).toLowerCase();
    if (localName === 'iframe' || localName === 'frame') return new FrameElement(localName);
    return new Element(localName);
  }

  function childElement(parent, localName) {
    if (!parent) return null;
    return parent[CHILDREN].find((node) => node instanceof Element && node.localName === localName) || null;
  }

  let readyState = 'loading';
  let currentLocation = {
    href: 'about:blank', protocol: 'about:', host: '', hostname: '', port: '', pathname: 'blank', search: '', hash: '',
  };

  class Document extends Node {
    constructor() {
      super(Node.DOCUMENT_NODE, '#document');
    }
    get readyState() {
      return readyState;
    }
    get URL() {
      return currentLocation.href;
    }
    get location() {
      return location;
    }
    get documentElement() {
      return this[CHILDREN].find((node) => node instanceof Element) || null;
    }
    get head() {
      return childElement(this.documentElement, 'head');
    }
    get body() {
      return childElement(this.documentElement, 'body');
    }
    get textContent() {
      return null;
    }
    set textContent(value) {}
    getElementById(id) {
      const wanted = String(id);
      let found = null;
      walk(this, (node) => {
        if (node instanceof Element && node.getAttribute('id') === wanted) {
          found = node;
          return false;
        }
        return true;
      });
      return found;
    }
    getElementsByTagName(name) {
      return elementsByTagName(this, name);
    }
    createElement(tagName) {
      return createElement(tagName);
    }
    createTextNode(data) {
      return new Text(data);
    }
    createEvent(type) {
      return new Event('');
    }
  }

  function setReadyState(state) {
    readyState = state;
    fire(document, 'readystatechange', false);
  }

  // Location: every change goes through the web view's navigation policy.

  class Location {
    get href() {
      return currentLocation.href;
    }
    set href(value) {
      host.navigate(String(value), 'assign');
    }
    get protocol() {
      return currentLocation.protocol;
    }
    get host() {
      return currentLocation.host;
    }
    get hostname() {
      return currentLocation.hostname;
    }
    get port() {
      return currentLocation.port;
    }
    get pathname() {
      return currentLocation.pathname;
    }
    get search() {
      return currentLocation.search;
    }
    get hash() {
      return currentLocation.hash;
    }
    set hash(value) {
      host.navigate(String(value), 'hash');
    }
    assign(url) {
      host.navigate(String(url), 'assign');
    }
    replace(url) {
      host.navigate(String(url), 'assign');
    }
    reload() {
      host.navigate('', 'reload');
    }
    toString() {
      return currentLocation.href;
    }
  }

  // Timers

  const timers = new Map();

  function startTimer(callback, delay, args, repeats) {
    if (typeof callback !== 'function') {
      const code = String(callback);
      callback = function () {
        (0, eval)(code);
      };
    }
    let milliseconds = Number(delay);
    if (!(milliseconds > 0)) milliseconds = 0;
    if (milliseconds > 2147483647) milliseconds = 2147483647;
    const id = host.setTimer(milliseconds, repeats);
    timers.set(id, { callback, args, repeats });
    return id;
  }

  function stopTimer(id) {
    const key = Number(id);
    if (!timers.delete(key)) return;
    host.clearTimer(key);
  }

  // XMLHttpRequest

  const UNSENT = 0;
  const OPENED = 1;
  const HEADERS_RECEIVED = 2;
  const LOADING = 3;
  const DONE = 4;
  const requests = new Map();
  let nextRequestId = 1;

  function invalidState() {
    return domError('InvalidStateError', 'The object is in an invalid state.');
  }

  function dropRequest(state) {
    state.generation++;
    if (state.id === 0) return;
    requests.delete(state.id);
    host.abort(state.id);
    state.id = 0;
  }

  // Moves to `readyState` and tells the page; false when a handler started
  // over (open or abort) meanwhile.
  function changeState(xhr, readyState) {
    const state = xhr[XHR];
    const generation = state.generation;
    state.readyState = readyState;
    fire(xhr, 'readystatechange', false);
    return state.generation === generation;
  }

  function finishRequest(xhr, result) {
    const state = xhr[XHR];
    const generation = state.generation;
    state.id = 0;
    if (result.error !== null) {
      if (!changeState(xhr, DONE)) return;
      fire(xhr, 'error', false);
      if (state.generation === generation) fire(xhr, 'loadend', false);
      return;
    }
    state.status = result.status;
    state.statusText = result.statusText;
    state.responseHeaders = result.headers;
    if (state.async && !changeState(xhr, HEADERS_RECEIVED)) return;
    state.responseText = result.body;
    if (state.async && !changeState(xhr, LOADING)) return;
    if (!changeState(xhr, DONE)) return;
    fire(xhr, 'load', false);
    if (state.generation === generation) fire(xhr, 'loadend', false);
  }

  const knownMethods = ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'PATCH', 'POST', 'PUT'];

  class XMLHttpRequest extends EventTarget {
    constructor() {
      super();
      this[XHR] = {
        readyState: UNSENT, method: 'GET', url: '', async: true, headers: [], sent: false, id: 0, generation: 0,
        status: 0, statusText: '', responseHeaders: '', responseText: '',
      };
    }
    get readyState() {
      return this[XHR].readyState;
    }
    get status() {
      return this[XHR].status;
    }
    get statusText() {
      return this[XHR].statusText;
    }
    get responseText() {
      return this[XHR].responseText;
    }
    get response() {
      return this[XHR].responseText;
    }
    open(method, url, async) {
      if (arguments.length < 2) throw new TypeError('open needs a method and a URL');
      const resolved = host.resolveUrl(String(url));
      if (resolved === null) throw domError('SyntaxError', 'Invalid URL: ' + String(url));
      const state = this[XHR];
      dropRequest(state);
      const upper = String(method).toUpperCase();
      Object.assign(state, {
        method: knownMethods.includes(upper) ? upper : String(method),
        url: resolved,
        async: async === undefined ? true : !!async,
        headers: [], sent: false, status: 0, statusText: '', responseHeaders: '', responseText: '',
      });
      changeState(this, OPENED);
    }
    setRequestHeader(name, value) {
      const state = this[XHR];
      if (state.readyState !== OPENED || state.sent) throw invalidState();
      const key = String(name);
      const text = String(value);
      const existing = state.headers.find((entry) => entry[0].toLowerCase() === key.toLowerCase());
      if (existing) {
        existing[1] += ', ' + text;
      } else {
        state.headers.push([key, text]);
      }
    }
    send(body) {
      const state = this[XHR];
      if (state.readyState !== OPENED || state.sent) throw invalidState();
      state.sent = true;
      const noBody = body === undefined || body === null || state.method === 'GET' || state.method === 'HEAD';
      const text = noBody ? null : String(body);
      const headers = JSON.stringify(state.headers);
      if (!state.async) {
        const result = host.send(0, state.method, state.url, headers, text, false);
        finishRequest(this, result);
        if (result.error !== null) throw domError('NetworkError', 'A network error occurred.');
        return;
      }
      state.id = nextRequestId++;
      requests.set(state.id, this);
      host.send(state.id, state.method, state.url, headers, text, true);
    }
    abort() {
      const state = this[XHR];
      const active = state.sent && state.readyState !== DONE;
      dropRequest(state);
      if (active) {
        Object.assign(state, { sent: false, status: 0, statusText: '', responseHeaders: '', responseText: '' });
        const generation = state.generation;
        changeState(this, DONE);
        if (state.generation === generation) fire(this, 'abort', false);
        if (state.generation === generation) fire(this, 'loadend', false);
        if (state.generation !== generation) return;
      }
      state.readyState = UNSENT;
    }
    getResponseHeader(name) {
      const state = this[XHR];
      if (state.readyState < HEADERS_RECEIVED) return null;
      const wanted = String(name).toLowerCase();
      const values = [];
      for (const line of state.responseHeaders.split('\r\n')) {
        const colon = line.indexOf(':');
        if (colon > 0 && line.slice(0, colon).toLowerCase() === wanted) values.push(line.slice(colon + 1).trim());
      }
      return values.length > 0 ? values.join(', ') : null;
    }
    getAllResponseHeaders() {
      const state = this[XHR];
      return state.readyState < HEADERS_RECEIVED ? '' : state.responseHeaders;
    }
  }
  Object.assign(XMLHttpRequest, { UNSENT, OPENED, HEADERS_RECEIVED, LOADING, DONE });
  Object.assign(XMLHttpRequest.prototype, { UNSENT, OPENED, HEADERS_RECEIVED, LOADING, DONE });

  // Console

  function consoleText(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return value.name + ': ' + value.message;
    if (value !== null && typeof value === 'object' && !(value instanceof Node)) {
      try {
        const json = JSON.stringify(value);
        if (json !== undefined) return json;
      } catch (ignored) {
        // cyclic or throwing: fall back to the plain text
      }
    }
    try {
      return String(value);
    } catch (ignored) {
      return Object.prototype.toString.call(value);
    }
  }

  const console = {};
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    console[level] = function (...values) {
      host.log('[console.' + level + '] ' + values.map(consoleText).join(' '));
    };
  }

  // The window

  const document = new Document();
  const location = new Location();
  const navigator = Object.freeze({ userAgent: String(host.userAgent), language: String(host.language) });

  function defineConstant(name, value) {
    Object.defineProperty(global, name, { value, enumerable: true, writable: false, configurable: false });
  }
  function defineMethod(name, value) {
    Object.defineProperty(global, name, { value, enumerable: false, writable: true, configurable: true });
  }

  defineConstant('window', global);
  defineConstant('self', global);
  defineConstant('document', document);
  defineConstant('navigator', navigator);
  Object.defineProperty(global, 'location', {
    get() {
      return location;
    },
    set(value) {
      location.href = value;
    },
    enumerable: true,
    configurable: false,
  });
  defineMethod('console', console);
  defineMethod('Event', Event);
  defineMethod('XMLHttpRequest', XMLHttpRequest);
  defineMethod('alert', function (message) {
    host.log('[alert] ' + (message === undefined ? '' : consoleText(message)));
  });
  defineMethod('setTimeout', function (callback, delay, ...args) {
    return startTimer(callback, delay, args, false);
  });
  defineMethod('setInterval', function (callback, delay, ...args) {
    return startTimer(callback, delay, args, true);
  });
  defineMethod('clearTimeout', stopTimer);
  defineMethod('clearInterval', stopTimer);
  for (const name of ['addEventListener', 'removeEventListener', 'dispatchEvent']) {
    const method = EventTarget.prototype[name];
    defineMethod(name, function (...args) {
      return method.apply(global, args);
    });
  }

  // Entry points for the native side.
  return {
    setLocation(parts) {
      currentLocation = parts;
    },
    buildDocument(json) {
      const entries = JSON.parse(json);
      for (const child of document[CHILDREN]) child[PARENT] = null;
      document[CHILDREN] = [];
      const nodes = [];
      const roots = [];
      for (const entry of entries) {
        let node;
        if (entry[1] === 'e') {
          node = createElement(entry[2]);
          const attributes = entry[3];
          for (let i = 0; i + 1 < attributes.length; i += 2) node[ATTRIBUTES].push([attributes[i], attributes[i + 1]]);
        } else {
          node = new Text(entry[2]);
        }
        nodes.push(node);
        const parent = entry[0] < 0 ? document : nodes[entry[0]];
        node[PARENT] = parent;
        parent[CHILDREN].push(node);
        if (parent === document) roots.push(node);
      }
      for (const root of roots) framesInserted(root);
    },
    documentParsed() {
      setReadyState('interactive');
      fire(document, 'DOMContentLoaded', true);
    },
    documentLoaded() {
      setReadyState('complete');
      fire(global, 'load', false);
    },
    stopLoading() {
      readyState = 'complete';
    },
    fireTimer(id) {
      const timer = timers.get(id);
      if (!timer) return;
      if (!timer.repeats) timers.delete(id);
      try {
        timer.callback.apply(global, timer.args);
      } catch (error) {
        reportError(error);
      }
    },
    completeRequest(id, result) {
      const xhr = requests.get(id);
      if (!xhr) return;
      requests.delete(id);
      finishRequest(xhr, result);
    },
  };
})
