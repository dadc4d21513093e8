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
  const VALUE = Symbol('value');
  const CHECKED = Symbol('checked');
  const SELECTED = Symbol('selected');
  const STYLE = Symbol('style');
  const HANDLERS = Symbol('handlers');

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

  // The web view draws the document anew after it changes; it hears of the
  // first change after each drawing only.
  let changeReported = false;
  function documentChanged() {
    if (changeReported) return;
    changeReported = true;
    host.documentChanged();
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
  // The events a finger, a keyboard and focus changes bring, with what their
  // listeners read of them.
  class UIEvent extends Event {
    constructor(type, init) {
      super(type, init);
      this.detail = init && init.detail !== undefined ? Number(init.detail) : 0;
      this.view = global;
    }
  }
  class MouseEvent extends UIEvent {
    constructor(type, init) {
      super(type, init);
      for (const key of ['clientX', 'clientY', 'pageX', 'pageY', 'screenX', 'screenY', 'button']) {
        this[key] = init && init[key] !== undefined ? Number(init[key]) : 0;
      }
      this.relatedTarget = (init && init.relatedTarget) || null;
    }
  }
  class TouchEvent extends UIEvent {
    constructor(type, init) {
      super(type, init);
      this.touches = (init && init.touches) || [];
      this.targetTouches = (init && init.targetTouches) || [];
      this.changedTouches = (init && init.changedTouches) || [];
    }
  }
  class FocusEvent extends UIEvent {
    constructor(type, init) {
      super(type, init);
      this.relatedTarget = (init && init.relatedTarget) || null;
    }
  }
  class InputEvent extends UIEvent {
    constructor(type, init) {
      super(type, init);
      this.data = init && init.data !== undefined ? init.data : null;
      this.inputType = (init && init.inputType) || '';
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
    if (typeof handler !== 'function' && target instanceof Element) handler = attributeHandler(target, event.type);
    if (typeof handler !== 'function') return;
    try {
      // A handler that answers false cancels the event.
      if (handler.call(target, event) === false) event.preventDefault();
    } catch (error) {
      reportError(error);
    }
  }

  // A handler written in the element's on<type> attribute, compiled once per text.
  function attributeHandler(element, type) {
    const code = element.getAttribute('on' + type);
    if (code === null) return null;
    if (!element[HANDLERS]) Object.defineProperty(element, HANDLERS, { value: Object.create(null) });
    const cached = element[HANDLERS][type];
    if (cached && cached.code === code) return cached.handler;
    let handler = null;
    try {
      handler = new Function('event', code);
    } catch (error) {
      reportError(error);
    }
    element[HANDLERS][type] = { code, handler };
    return handler;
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
      documentChanged();
      const text = value === null || value === undefined ? '' : String(value);
      if (text !== '') this.appendChild(new Text(text));
    }
    get firstChild() {
      return this[CHILDREN][0] || null;
    }
    get lastChild() {
      return this[CHILDREN][this[CHILDREN].length - 1] || null;
    }
    appendChild(child) {
      return this.insertBefore(child, null);
    }
    insertBefore(child, reference) {
      if (!(child instanceof Node)) throw new TypeError('insertBefore needs a Node');
      if (child instanceof Document || this instanceof Text) {
        throw domError('HierarchyRequestError', 'The node cannot be inserted here.');
      }
      for (let node = this; node; node = node[PARENT]) {
        if (node === child) throw domError('HierarchyRequestError', 'A node cannot contain itself.');
      }
      if (reference !== null && reference !== undefined && (!(reference instanceof Node) || reference[PARENT] !== this)) {
        throw domError('NotFoundError', 'The reference node is not a child of this node.');
      }
      if (reference === child) return child;
      detach(child);
      child[PARENT] = this;
      const index = reference ? this[CHILDREN].indexOf(reference) : -1;
      if (index < 0) {
        this[CHILDREN].push(child);
      } else {
        this[CHILDREN].splice(index, 0, child);
      }
      documentChanged();
      if (isConnected(child)) framesInserted(child);
      return child;
    }
    removeChild(child) {
      if (!(child instanceof Node) || child[PARENT] !== this) {
        throw domError('NotFoundError', 'The node to remove is not a child of this node.');
      }
      detach(child);
      if (activeElement && (activeElement === child || isInside(activeElement, child))) blurActive(null, false);
      documentChanged();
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
      documentChanged();
    }
    get nodeValue() {
      return this[DATA];
    }
    set nodeValue(value) {
      this.data = value;
    }
    get textContent() {
      return this[DATA];
    }
    set textContent(value) {
      this.data = value === null || value === undefined ? '' : value;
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
      if (!entry) return;
      this[ATTRIBUTES].splice(this[ATTRIBUTES].indexOf(entry), 1);
      documentChanged();
    }
    getElementsByTagName(name) {
      return elementsByTagName(this, name);
    }
    get className() {
      const value = this.getAttribute('class');
      return value === null ? '' : value;
    }
    set className(value) {
      this.setAttribute('class', value);
    }
    get classList() {
      return classListOf(this);
    }
    get style() {
      if (!this[STYLE]) Object.defineProperty(this, STYLE, { value: styleOf(this) });
      return this[STYLE];
    }
    get hidden() {
      return this.hasAttribute('hidden');
    }
    set hidden(value) {
      if (value) {
        this.setAttribute('hidden', '');
      } else {
        this.removeAttribute('hidden');
      }
    }
    focus() {
      if (isFocusable(this) && isConnected(this)) focusElement(this, false);
    }
    blur() {
      if (activeElement === this) blurActive(null, false);
    }
    click() {
      activate(this, {});
    }
  }

  function classNames(element) {
    return element.className.split(/[ \t\n\f\r]+/).filter((name) => name !== '');
  }

  function classListOf(element) {
    const write = (names) => element.setAttribute('class', names.join(' '));
    return {
      get length() {
        return classNames(element).length;
      },
      item(index) {
        return classNames(element)[index] || null;
      },
      contains(name) {
        return classNames(element).includes(String(name));
      },
      add(...names) {
        const current = classNames(element);
        for (const name of names.map(String)) if (!current.includes(name)) current.push(name);
        write(current);
      },
      remove(...names) {
        const removed = names.map(String);
        write(classNames(element).filter((name) => !removed.includes(name)));
      },
      toggle(name, force) {
        const present = this.contains(name);
        const wanted = force === undefined ? !present : !!force;
        if (wanted && !present) this.add(name);
        if (!wanted && present) this.remove(name);
        return wanted;
      },
      toString() {
        return element.className;
      },
    };
  }

  // An element's style attribute as properties: style.backgroundColor reads
  // and writes the attribute's background-color declaration.
  function parseStyle(text) {
    const declarations = [];
    for (const part of String(text === null ? '' : text).split(';')) {
      const colon = part.indexOf(':');
      if (colon <= 0) continue;
      const name = part.slice(0, colon).trim().toLowerCase();
      if (name !== '') declarations.push([name, part.slice(colon + 1).trim()]);
    }
    return declarations;
  }

  function cssName(property) {
    return property.startsWith('--') ? property : property.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase());
  }

  function styleOf(element) {
    const read = (name) => {
      const found = parseStyle(element.getAttribute('style')).find((entry) => entry[0] === name);
      return found ? found[1] : '';
    };
    const write = (name, value) => {
      const declarations = parseStyle(element.getAttribute('style')).filter((entry) => entry[0] !== name);
      const text = value === null || value === undefined ? '' : String(value).trim();
      if (text !== '') declarations.push([name, text]);
      element.setAttribute('style', declarations.map((entry) => entry[0] + ': ' + entry[1]).join('; '));
    };
    const methods = {
      getPropertyValue: (name) => read(String(name).toLowerCase()),
      setProperty: (name, value) => write(String(name).toLowerCase(), value),
      removeProperty: (name) => {
        const old = read(String(name).toLowerCase());
        write(String(name).toLowerCase(), '');
        return old;
      },
    };
    return new Proxy(methods, {
      get(target, key) {
        if (typeof key !== 'string') return undefined;
        if (key in methods) return methods[key];
        if (key === 'cssText') return element.getAttribute('style') || '';
        return read(cssName(key));
      },
      set(target, key, value) {
        if (typeof key !== 'string') return false;
        if (key === 'cssText') {
          element.setAttribute('style', value);
        } else {
          write(cssName(key), value);
        }
        return true;
      },
    });
  }

  // Form controls, links and forms: what a tap, typing and submission need.

  const TEXT_INPUT_TYPES = ['text', 'password', 'email', 'number', 'search', 'tel', 'url', 'date', 'time',
    'datetime-local', 'month', 'week'];
  const INPUT_TYPES = TEXT_INPUT_TYPES.concat(['checkbox', 'radio', 'submit', 'button', 'reset', 'hidden', 'image',
    'file', 'color', 'range']);

  function inputType(element) {
    const type = String(element.getAttribute('type') || '').toLowerCase();
    return INPUT_TYPES.includes(type) ? type : 'text';
  }

  function reflectAttribute(cls, property, attribute) {
    Object.defineProperty(cls.prototype, property, {
      get() {
        const value = this.getAttribute(attribute);
        return value === null ? '' : value;
      },
      set(value) {
        this.setAttribute(attribute, value);
      },
      configurable: true,
    });
  }

  function reflectFlag(cls, property, attribute) {
    Object.defineProperty(cls.prototype, property, {
      get() {
        return this.hasAttribute(attribute);
      },
      set(value) {
        if (value) {
          this.setAttribute(attribute, '');
        } else {
          this.removeAttribute(attribute);
        }
      },
      configurable: true,
    });
  }

  function formOf(element) {
    for (let node = element[PARENT]; node; node = node[PARENT]) {
      if (node instanceof FormElement) return node;
    }
    return null;
  }

  class AnchorElement extends Element {
    get href() {
      const value = this.getAttribute('href');
      if (value === null) return '';
      const resolved = host.resolveUrl(value);
      return resolved === null ? value : resolved;
    }
    set href(value) {
      this.setAttribute('href', value);
    }
  }

  class FormElement extends Element {
    submit() {
      submitForm(this, null, false);
    }
    reset() {
      resetForm(this);
    }
  }

  class InputElement extends Element {
    get type() {
      return inputType(this);
    }
    set type(value) {
      this.setAttribute('type', value);
    }
    get value() {
      return valueOf(this);
    }
    set value(value) {
      this[VALUE] = value === null || value === undefined ? '' : String(value);
      documentChanged();
    }
    get defaultValue() {
      return this.getAttribute('value') || '';
    }
    set defaultValue(value) {
      this.setAttribute('value', value);
    }
    get checked() {
      return checkedOf(this);
    }
    set checked(value) {
      setChecked(this, value);
    }
    get form() {
      return formOf(this);
    }
  }

  class TextAreaElement extends Element {
    get type() {
      return 'textarea';
    }
    get value() {
      return valueOf(this);
    }
    set value(value) {
      this[VALUE] = value === null || value === undefined ? '' : String(value);
      documentChanged();
    }
    get defaultValue() {
      return this.textContent;
    }
    set defaultValue(value) {
      this.textContent = value;
    }
    get form() {
      return formOf(this);
    }
  }

  class ButtonElement extends Element {
    get type() {
      const type = String(this.getAttribute('type') || '').toLowerCase();
      return type === 'button' || type === 'reset' ? type : 'submit';
    }
    set type(value) {
      this.setAttribute('type', value);
    }
    get form() {
      return formOf(this);
    }
  }

  class OptionElement extends Element {
    get value() {
      const value = this.getAttribute('value');
      return value === null ? this.textContent.replace(/\s+/g, ' ').trim() : value;
    }
    set value(value) {
      this.setAttribute('value', value);
    }
    get text() {
      return this.textContent;
    }
  }

  class SelectElement extends Element {
    get type() {
      return this.hasAttribute('multiple') ? 'select-multiple' : 'select-one';
    }
    get options() {
      return elementsByTagName(this, 'option');
    }
    get selectedIndex() {
      return this.options.indexOf(selectedOption(this));
    }
    set selectedIndex(index) {
      selectOption(this, this.options[Number(index)] || null);
    }
    get value() {
      const option = selectedOption(this);
      return option ? option.value : '';
    }
    set value(value) {
      selectOption(this, this.options.find((option) => option.value === String(value)) || null);
    }
    get form() {
      return formOf(this);
    }
  }

  for (const cls of [InputElement, TextAreaElement, ButtonElement, SelectElement]) {
    reflectAttribute(cls, 'name', 'name');
    reflectFlag(cls, 'disabled', 'disabled');
  }
  for (const cls of [InputElement, TextAreaElement]) {
    reflectAttribute(cls, 'placeholder', 'placeholder');
    reflectFlag(cls, 'readOnly', 'readonly');
  }
  reflectAttribute(ButtonElement, 'value', 'value');
  reflectAttribute(FormElement, 'action', 'action');
  reflectAttribute(FormElement, 'method', 'method');

  function valueOf(element) {
    if (element instanceof TextAreaElement) return element[VALUE] !== undefined ? element[VALUE] : element.textContent;
    if (element instanceof InputElement) {
      if (element[VALUE] !== undefined) return element[VALUE];
      const value = element.getAttribute('value');
      if (value !== null) return value;
      const type = inputType(element);
      return type === 'checkbox' || type === 'radio' ? 'on' : '';
    }
    if (element instanceof SelectElement) return element.value;
    return '';
  }

  function checkedOf(input) {
    return input[CHECKED] !== undefined ? input[CHECKED] : input.hasAttribute('checked');
  }

  // A radio button that turns on turns the others of its group off.
  function setChecked(input, value) {
    input[CHECKED] = !!value;
    if (input[CHECKED] && inputType(input) === 'radio' && input.getAttribute('name')) {
      const form = formOf(input);
      const root = form || document;
      walk(root, (node) => {
        if (node !== input && node instanceof InputElement && inputType(node) === 'radio' &&
            node.getAttribute('name') === input.getAttribute('name') && formOf(node) === form) {
          node[CHECKED] = false;
        }
      });
    }
    documentChanged();
  }

  function selectedOption(select) {
    const options = select.options;
    return options.find((option) => option[SELECTED] === true) ||
      options.find((option) => option[SELECTED] === undefined && option.hasAttribute('selected')) ||
      options.find((option) => option[SELECTED] === undefined) || null;
  }

  function selectOption(select, chosen) {
    for (const option of select.options) option[SELECTED] = option === chosen;
    documentChanged();
  }

  function isDisabled(element) {
    const control = element instanceof InputElement || element instanceof TextAreaElement ||
      element instanceof ButtonElement || element instanceof SelectElement;
    return control && element.hasAttribute('disabled');
  }

  function isEditable(element) {
    if (!element || isDisabled(element) || element.hasAttribute('readonly')) return false;
    if (element instanceof TextAreaElement) return true;
    return element instanceof InputElement && TEXT_INPUT_TYPES.includes(inputType(element));
  }

  function isFocusable(element) {
    if (!(element instanceof Element) || isDisabled(element)) return false;
    if (element instanceof InputElement) return inputType(element) !== 'hidden';
    if (element instanceof TextAreaElement || element instanceof SelectElement || element instanceof ButtonElement) {
      return true;
    }
    if (element instanceof AnchorElement) return element.hasAttribute('href');
    return element.hasAttribute('tabindex');
  }

  function isInside(node, ancestor) {
    for (let current = node; current; current = current[PARENT]) {
      if (current === ancestor) return true;
    }
    return false;
  }

  // Focus: one element of the page at a time. The web view shows its keyboard
  // while a text input or text area has focus.

  let activeElement = null;
  let valueAtFocus = null;

  function focusElement(element, byUser) {
    if (activeElement === element) {
      if (byUser) host.editingChanged(isEditable(element), true);
      return;
    }
    const previous = activeElement;
    if (previous) leaveFocus(previous, element);
    activeElement = element;
    valueAtFocus = valueOf(element);
    documentChanged();
    dispatch(element, new FocusEvent('focus', { relatedTarget: previous }));
    if (activeElement === element) dispatch(element, new FocusEvent('focusin', { bubbles: true, relatedTarget: previous }));
    if (activeElement === element) host.editingChanged(isEditable(element), !!byUser);
  }

  function blurActive(next, byUser) {
    const element = activeElement;
    if (!element) return;
    leaveFocus(element, next);
    if (activeElement === null) host.editingChanged(false, !!byUser);
  }

  function leaveFocus(element, next) {
    commitChange(element);
    if (activeElement !== element) return;
    activeElement = null;
    documentChanged();
    dispatch(element, new FocusEvent('blur', { relatedTarget: next || null }));
    dispatch(element, new FocusEvent('focusout', { bubbles: true, relatedTarget: next || null }));
  }

  // A value edited since the control took focus is committed: change fires.
  function commitChange(element) {
    if (!isEditable(element) || element !== activeElement) return;
    const value = valueOf(element);
    if (value === valueAtFocus) return;
    valueAtFocus = value;
    fire(element, 'change', true);
  }

  function insertText(element, data) {
    const limit = Number.parseInt(element.getAttribute('maxlength'), 10);
    const value = valueOf(element);
    if (limit >= 0) data = data.slice(0, Math.max(0, limit - value.length));
    if (data === '') return;
    element[VALUE] = value + data;
    documentChanged();
    dispatch(element, new InputEvent('input', { bubbles: true, data, inputType: 'insertText' }));
  }

  // Enter in a one-line input commits it and submits its form, through the
  // form's first submit button when it has one.
  function pressEnter(input) {
    commitChange(input);
    const form = formOf(input);
    if (!form) return;
    let button = null;
    walk(form, (node) => {
      if (isSubmitButton(node)) {
        button = node;
        return false;
      }
      return true;
    });
    if (button) {
      if (!isDisabled(button)) activate(button, {});
    } else {
      submitForm(form, null, true);
    }
  }

  function isSubmitButton(node) {
    if (node instanceof ButtonElement) return node.type === 'submit';
    return node instanceof InputElement && (inputType(node) === 'submit' || inputType(node) === 'image');
  }

  // Taps: what the element under the finger does once its click was not
  // cancelled.

  function activate(target, init) {
    if (!(target instanceof Element) || isDisabled(target)) return;
    const toggles = target instanceof InputElement && ['checkbox', 'radio'].includes(inputType(target));
    let undo = null;
    if (toggles) {
      const group = [];
      walk(document, (node) => {
        if (node instanceof InputElement) group.push([node, node[CHECKED]]);
      });
      const before = checkedOf(target);
      undo = () => {
        for (const [node, state] of group) node[CHECKED] = state;
        documentChanged();
      };
      if (inputType(target) === 'checkbox') {
        setChecked(target, !before);
      } else {
        setChecked(target, true);
      }
      if (checkedOf(target) === before) undo = null;
    }
    const click = new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, detail: 1 }, init));
    if (!dispatch(target, click)) {
      if (undo) undo();
      return;
    }
    if (undo) {
      fire(target, 'input', true);
      fire(target, 'change', true);
      return;
    }
    runActivation(target, init);
  }

  function runActivation(target, init) {
    for (let node = target; node instanceof Element; node = node[PARENT]) {
      if (isDisabled(node)) return;
      if (node instanceof AnchorElement && node.hasAttribute('href')) {
        followLink(node.getAttribute('href'));
        return;
      }
      if (isSubmitButton(node)) {
        const form = formOf(node);
        if (form) submitForm(form, node, true);
        return;
      }
      if (node instanceof ButtonElement || (node instanceof InputElement && inputType(node) === 'reset')) {
        const form = formOf(node);
        if (form && node.type === 'reset') resetForm(form);
        return;
      }
      if (node.localName === 'label') {
        const control = labelledControl(node);
        if (control && control !== target && !isInside(target, control)) {
          if (isEditable(control)) {
            focusElement(control, true);
          } else {
            activate(control, init);
          }
        }
        return;
      }
    }
  }

  function labelledControl(label) {
    const id = label.getAttribute('for');
    if (id !== null) return document.getElementById(id);
    let found = null;
    walk(label, (node) => {
      if (node !== label && (node instanceof InputElement || node instanceof TextAreaElement ||
          node instanceof SelectElement || node instanceof ButtonElement)) {
        found = node;
        return false;
      }
      return true;
    });
    return found;
  }

  function followLink(href) {
    const text = String(href).trim();
    if (/^javascript:/i.test(text)) {
      try {
        (0, eval)(decodeURIComponent(text.slice('javascript:'.length)));
      } catch (error) {
        reportError(error);
      }
      return;
    }
    host.navigate(text, 'link');
  }

  function encodeFormText(text) {
    return encodeURIComponent(String(text).replace(/\r?\n/g, '\r\n'))
      .replace(/[!'()~]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase())
      .replace(/%20/g, '+');
  }

  function formEntries(form, submitter) {
    const entries = [];
    walk(form, (node) => {
      if (!(node instanceof Element) || node === form || isDisabled(node)) return;
      const name = node.getAttribute('name');
      if (name === null || name === '') return;
      if (node instanceof InputElement) {
        const type = inputType(node);
        if (['submit', 'image', 'button', 'reset'].includes(type)) {
          if (node === submitter) entries.push([name, valueOf(node)]);
        } else if (type === 'checkbox' || type === 'radio') {
          if (checkedOf(node)) entries.push([name, valueOf(node)]);
        } else if (type !== 'file') {
          entries.push([name, valueOf(node)]);
        }
      } else if (node instanceof TextAreaElement) {
        entries.push([name, valueOf(node)]);
      } else if (node instanceof SelectElement) {
        if (selectedOption(node)) entries.push([name, node.value]);
      } else if (node instanceof ButtonElement && node === submitter) {
        entries.push([name, node.value]);
      }
    });
    return entries;
  }

  function submitForm(form, submitter, withEvent) {
    if (withEvent && !dispatch(form, new Event('submit', { bubbles: true, cancelable: true }))) return;
    const attribute = (name, formName) => {
      if (submitter && submitter.hasAttribute(formName)) return submitter.getAttribute(formName);
      return form.getAttribute(name);
    };
    const method = String(attribute('method', 'formmethod') || 'get').toLowerCase() === 'post' ? 'POST' : 'GET';
    const action = attribute('action', 'formaction') || '';
    const body = formEntries(form, submitter).map((entry) => encodeFormText(entry[0]) + '=' + encodeFormText(entry[1]));
    host.submit(method, action, body.join('&'));
  }

  function resetForm(form) {
    if (!dispatch(form, new Event('reset', { bubbles: true, cancelable: true }))) return;
    walk(form, (node) => {
      if (node instanceof InputElement || node instanceof TextAreaElement) {
        node[VALUE] = undefined;
        node[CHECKED] = undefined;
      }
      if (node instanceof OptionElement) node[SELECTED] = undefined;
    });
    documentChanged();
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
    documentChanged();
    if (name === 'src' && element instanceof FrameElement && isConnected(element)) host.frameNavigate(value);
  }

  const elementClasses = {
    iframe: FrameElement, frame: FrameElement, a: AnchorElement, form: FormElement, input: InputElement,
    textarea: TextAreaElement, button: ButtonElement, select: SelectElement, option: OptionElement,
  };

  function createElement(tagName) {
    const localName = String(tagName).toLowerCase();
    const cls = Object.prototype.hasOwnProperty.call(elementClasses, localName) ? elementClasses[localName] : Element;
    return new cls(localName);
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
    get activeElement() {
      return activeElement || this.body;
    }
    get title() {
      const titles = elementsByTagName(this, 'title');
      return titles.length > 0 ? titles[0].textContent.replace(/\s+/g, ' ').trim() : '';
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
      const kinds = { mouseevent: MouseEvent, mouseevents: MouseEvent, touchevent: TouchEvent, uievent: UIEvent,
        uievents: UIEvent, focusevent: FocusEvent };
      const cls = kinds[String(type).toLowerCase()] || Event;
      return new cls('');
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
  defineMethod('UIEvent', UIEvent);
  defineMethod('MouseEvent', MouseEvent);
  defineMethod('TouchEvent', TouchEvent);
  defineMethod('FocusEvent', FocusEvent);
  defineMethod('InputEvent', InputEvent);
  defineMethod('XMLHttpRequest', XMLHttpRequest);
  const viewportGetters = {
    scrollX: () => viewport().scrollX,
    scrollY: () => viewport().scrollY,
    pageXOffset: () => viewport().scrollX,
    pageYOffset: () => viewport().scrollY,
    innerWidth: () => viewport().width,
    innerHeight: () => viewport().height,
    devicePixelRatio: () => Number(host.devicePixelRatio) || 1,
  };
  for (const name of Object.keys(viewportGetters)) {
    Object.defineProperty(global, name, { get: viewportGetters[name], enumerable: true, configurable: true });
  }
  defineMethod('scrollTo', scrollToPoint);
  defineMethod('scroll', scrollToPoint);
  defineMethod('scrollBy', function (x, y) {
    const current = viewport();
    if (x !== null && typeof x === 'object') {
      host.scrollTo(current.scrollX + (Number(x.left) || 0), current.scrollY + (Number(x.top) || 0));
      return;
    }
    host.scrollTo(current.scrollX + (Number(x) || 0), current.scrollY + (Number(y) || 0));
  });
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

  // Drawing: the document as HTML for the web view's layout. Every element
  // carries its number in this drawing, so that a point on the page leads
  // back to its element; form controls show their current state.

  const VOID_ELEMENTS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'keygen', 'link', 'meta',
    'param', 'source', 'track', 'wbr']);
  const VALID_TAG = /^[a-z][a-z0-9._-]*$/;
  const VALID_ATTRIBUTE = /^[^\s"'>\/=\u0000-\u001f]+$/;
  let drawnElements = [];

  function escapeText(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  function escapeAttribute(text) {
    return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
  }

  // The layout reads a semicolon as the end of a declaration even inside an
  // unquoted url(...), as a data URL has: such URLs are quoted for it.
  function quoteStyleUrls(css) {
    return css.replace(/url\(\s*([^\s'")][^)]*?)\s*\)/gi, (match, url) => 'url("' + url.replace(/"/g, '%22') + '")');
  }

  function openTag(element, tag, out) {
    const index = drawnElements.length;
    drawnElements.push(element);
    out.push('<', tag);
    const isInput = element instanceof InputElement;
    for (const [name, value] of element[ATTRIBUTES]) {
      if (!VALID_ATTRIBUTE.test(name)) continue;
      if (isInput && (name === 'value' || name === 'checked')) continue;
      if (element instanceof OptionElement && name === 'selected') continue;
      out.push(' ', name, '="', escapeAttribute(name === 'style' ? quoteStyleUrls(value) : value), '"');
    }
    if (isInput) {
      out.push(' value="', escapeAttribute(valueOf(element)), '"');
      if (checkedOf(element)) out.push(' checked=""');
    }
    if (element instanceof OptionElement) {
      let select = element[PARENT];
      while (select && !(select instanceof SelectElement)) select = select[PARENT];
      if (select && selectedOption(select) === element) out.push(' selected=""');
    }
    if (element instanceof SelectElement) {
      const option = selectedOption(element);
      const label = option ? option.textContent.replace(/\s+/g, ' ').trim() : '';
      out.push(' data-hb-label="', escapeAttribute(label), '"');
    }
    if (element instanceof TextAreaElement && valueOf(element) === '') out.push(' data-hb-empty=""');
    if (element === activeElement) out.push(' data-hb-focus=""');
    out.push(' data-hb-node="', String(index), '">');
  }

  function serialize() {
    drawnElements = [];
    const out = [];
    // Each entry: a node to open, or the closing tag of an element whose children are done.
    const stack = [];
    for (let i = document[CHILDREN].length - 1; i >= 0; --i) stack.push(document[CHILDREN][i]);
    while (stack.length > 0) {
      const entry = stack.pop();
      if (typeof entry === 'string') {
        out.push(entry);
        continue;
      }
      if (entry instanceof Text) {
        const parent = entry[PARENT];
        const raw = parent instanceof Element && parent.localName === 'style';
        out.push(raw ? quoteStyleUrls(entry[DATA]).replace(/<\/(style)/gi, '<\\/$1') : escapeText(entry[DATA]));
        continue;
      }
      if (!(entry instanceof Element)) continue;
      const tag = VALID_TAG.test(entry.localName) ? entry.localName : 'span';
      openTag(entry, tag, out);
      if (VOID_ELEMENTS.has(tag)) continue;
      stack.push('</' + tag + '>');
      if (entry instanceof TextAreaElement) {
        out.push(escapeText(valueOf(entry)));
        continue;
      }
      if (tag === 'script') continue;
      const children = entry[CHILDREN];
      for (let i = children.length - 1; i >= 0; --i) stack.push(children[i]);
    }
    changeReported = false;
    return out.join('');
  }

  function drawnElement(index) {
    const element = drawnElements[index];
    if (element) return element;
    return document.body || document.documentElement || document;
  }

  // The viewport: what the web view shows of the page, and where.
  function viewport() {
    const values = host.viewport();
    return {
      scrollX: Number(values.scrollX) || 0,
      scrollY: Number(values.scrollY) || 0,
      width: Number(values.width) || 0,
      height: Number(values.height) || 0,
    };
  }

  function scrollToPoint(x, y) {
    if (x !== null && typeof x === 'object') {
      const current = viewport();
      const left = x.left !== undefined ? Number(x.left) : current.scrollX;
      const top = x.top !== undefined ? Number(x.top) : current.scrollY;
      host.scrollTo(left, top);
      return;
    }
    host.scrollTo(Number(x) || 0, Number(y) || 0);
  }

  let touchTarget = null;

  function mouseInit(clientX, clientY, pageX, pageY) {
    return { clientX, clientY, pageX, pageY, screenX: clientX, screenY: clientY };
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
      activeElement = null;
      documentChanged();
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
    render() {
      return serialize();
    },
    // A finger on the page: touchstart picks the target that the touch's
    // later events go to. Answers false when a listener cancelled it.
    touch(type, index, clientX, clientY, pageX, pageY) {
      let target;
      if (type === 'touchstart' || !touchTarget) {
        target = drawnElement(index);
        touchTarget = target;
      } else {
        target = touchTarget;
      }
      const ended = type === 'touchend' || type === 'touchcancel';
      if (ended) touchTarget = null;
      const point = { identifier: 0, target, clientX, clientY, pageX, pageY, screenX: clientX, screenY: clientY };
      const event = new TouchEvent(type, {
        bubbles: true, cancelable: type !== 'touchcancel', touches: ended ? [] : [point],
        targetTouches: ended ? [] : [point], changedTouches: [point],
      });
      return dispatch(target, event);
    },
    // A tap that was not cancelled: the mouse events a tap stands for, focus
    // moving to what was tapped, and the click with its default action.
    tap(index, clientX, clientY, pageX, pageY) {
      const target = drawnElement(index);
      const init = mouseInit(clientX, clientY, pageX, pageY);
      const pressed = dispatch(target, new MouseEvent('mousedown', Object.assign({ bubbles: true, cancelable: true, detail: 1 }, init)));
      if (pressed) {
        let focusable = target;
        while (focusable instanceof Element && !isFocusable(focusable)) focusable = focusable[PARENT];
        if (focusable instanceof Element) {
          focusElement(focusable, true);
        } else {
          blurActive(null, true);
        }
      }
      dispatch(target, new MouseEvent('mouseup', Object.assign({ bubbles: true, cancelable: true, detail: 1 }, init)));
      activate(target, init);
    },
    typeText(text) {
      const element = activeElement;
      if (!isEditable(element)) return false;
      const oneLine = element instanceof InputElement;
      const parts = String(text).replace(/\r\n?/g, '\n').split(oneLine ? '\n' : /(?!)/);
      for (let i = 0; i < parts.length && activeElement === element; ++i) {
        insertText(element, parts[i]);
        if (i + 1 < parts.length && activeElement === element) pressEnter(element);
      }
      return true;
    },
    endEditing() {
      const had = activeElement !== null;
      blurActive(null, true);
      return had;
    },
  };
})
