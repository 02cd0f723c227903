// The control's face in page script, run once in every page that may use the
// control, before the page's own scripts. `create` makes a control (native),
// `setDispatch` hands the native side the function that delivers events,
// `methods` names the dispatch interface's methods.
(function (create, setDispatch, methods) {
  'use strict';
  const EVENTS = { HttpReqResult: 1, HttpReqSendFile: 2 };
  const listeners = new WeakMap();  // control -> Map(event DISPID -> [handler])

  function eventId(name) {
    name = String(name);
    if (!(name in EVENTS) && /^on/i.test(name)) name = name.slice(2);
    return EVENTS[name] || 0;
  }

  function attach(control, name, handler) {
    const id = eventId(name);
    if (!id || typeof handler !== 'function') return false;
    let byEvent = listeners.get(control);
    if (!byEvent) listeners.set(control, byEvent = new Map());
    const list = byEvent.get(id) || [];
    if (!list.includes(handler)) list.push(handler);
    byEvent.set(id, list);
    return true;
  }

  function detach(control, name, handler) {
    const byEvent = listeners.get(control);
    const list = byEvent && byEvent.get(eventId(name));
    if (!list) return false;
    const at = list.indexOf(handler);
    if (at < 0) return false;
    list.splice(at, 1);
    return true;
  }

  // Each connected handler in turn, in the order they were connected; one
  // that throws does not keep the others from the event.
  setDispatch(function (control, id, ...args) {
    const byEvent = listeners.get(control);
    const list = byEvent && byEvent.get(id);
    if (!list) return;
    for (const handler of list.slice()) {
      try {
        handler.apply(control, args);
      } catch (error) {
        console.error(error);
      }
    }
  });

  let equipped = false;
  function equip(control) {
    if (!equipped) {
      const proto = Object.getPrototypeOf(control);
      const define = (name, fn) => Object.defineProperty(proto, name, { value: fn, configurable: true, writable: true });
      define('attachEvent', function (name, handler) { return attach(this, name, handler); });
      define('detachEvent', function (name, handler) { return detach(this, name, handler); });
      define('addEventListener', function (name, handler) { attach(this, name, handler); });
      define('removeEventListener', function (name, handler) { detach(this, name, handler); });
      equipped = true;
    }
    return control;
  }

  function ActiveXObject(progId) {
    if (!new.target) throw new TypeError("Constructor ActiveXObject requires 'new'");
    const control = create(String(progId));
    if (!control) throw new Error("Automation server can't create object");
    return equip(control);
  }
  Object.defineProperty(window, 'ActiveXObject', { value: ActiveXObject, configurable: true, writable: true });

  // <object classid="clsid:..."> elements: the element answers the control's
  // methods, created on first use.
  const elementControls = new WeakMap();
  const CLASSID = /^\s*clsid:\s*\{?301DA1AA-4455-44D5-9D5F-3F5DB3ADA58B\}?\s*$/i;

  function controlOf(element) {
    let control = elementControls.get(element);
    if (control) return control;
    const classid = element.getAttribute('classid');
    if (!classid || !CLASSID.test(classid)) return null;
    control = create(classid);
    if (!control) return null;
    equip(control);
    elementControls.set(element, control);
    bindEventScripts();
    return control;
  }

  const elementProto = HTMLObjectElement.prototype;
  for (const name of methods.concat(['Invoke', 'attachEvent', 'detachEvent'])) {
    Object.defineProperty(elementProto, name, {
      configurable: true,
      get() {
        const control = controlOf(this);
        return control ? control[name].bind(control) : undefined;
      },
    });
  }
  const addListener = elementProto.addEventListener;
  const removeListener = elementProto.removeEventListener;
  Object.defineProperty(elementProto, 'addEventListener', {
    configurable: true, writable: true,
    value: function (type, handler, options) {
      const control = eventId(type) ? controlOf(this) : null;
      if (control) return void attach(control, type, handler);
      return addListener.call(this, type, handler, options);
    },
  });
  Object.defineProperty(elementProto, 'removeEventListener', {
    configurable: true, writable: true,
    value: function (type, handler, options) {
      const control = eventId(type) ? controlOf(this) : null;
      if (control) return void detach(control, type, handler);
      return removeListener.call(this, type, handler, options);
    },
  });

  // <script for="id" event="HttpReqResult(lReqId, ...)">: the engine never
  // runs such blocks itself; each becomes a handler of its element's event.
  const boundScripts = new WeakSet();
  function bindEventScripts() {
    for (const script of document.querySelectorAll('script[for][event]')) {
      if (boundScripts.has(script)) continue;
      const match = /^\s*([A-Za-z_$][\w$]*)\s*(?:\(([^)]*)\))?\s*$/.exec(script.getAttribute('event'));
      const element = document.getElementById(script.getAttribute('for'));
      if (!match || !element || !(element instanceof HTMLObjectElement)) continue;
      boundScripts.add(script);
      const params = (match[2] || '').split(',').map((p) => p.trim()).filter(Boolean);
      let handler;
      try {
        handler = new Function(...params, script.text);
      } catch (error) {
        console.error(error);
        continue;
      }
      const control = controlOf(element);
      if (control) attach(control, match[1], handler);
    }
  }
  document.addEventListener('DOMContentLoaded', bindEventScripts);
})
