// The page operations, installed once in each top window of the application world (see
// qt_browser.cpp, which embeds this file at build time). Defines
// window.__ferrowickOps(op, id, a, b, nextId, allowBlank); its answer is [value] (value null when
// the document is gone), or 1 when the operation failed.
(function () {
  'use strict';
  if (window.__ferrowickOps) return;
  const BUTTON_TYPES = new Set(['button', 'submit', 'reset']);
  const MAX_FRAME_DEPTH = 16;
  const reg = { ids: new WeakMap(), docs: new Map() };

  // The document, then the documents of its frames, depth first in the order of the frame
  // elements; cross-origin frames give no document and are left out.
  function collect(doc, depth, out) {
    out.push(doc);
    if (depth >= MAX_FRAME_DEPTH) return out;
    for (const frame of doc.querySelectorAll('iframe, frame')) {
      let inner = null;
      try { inner = frame.contentDocument; } catch (e) { inner = null; }
      if (inner) collect(inner, depth + 1, out);
    }
    return out;
  }
  // [nextId, stamp of each document...]
  function bind(nextId, allowBlank) {
    if (!allowBlank && document.URL === 'about:blank') return [nextId];
    for (const [key, ref] of reg.docs) if (!ref.deref()) reg.docs.delete(key);
    const stamps = [];
    for (const doc of collect(document, 0, [])) {
      let stamp = reg.ids.get(doc);
      if (stamp === undefined) {
        stamp = nextId++;
        reg.ids.set(doc, stamp);
        reg.docs.set(stamp, new WeakRef(doc));
      }
      stamps.push(stamp);
    }
    return [nextId].concat(stamps);
  }
  // The stamped document while it is still shown: its window still holds it and that window is
  // still a frame of this top window.
  function lookup(id) {
    const ref = reg.docs.get(id);
    const doc = ref && ref.deref();
    if (!doc) return null;
    const view = doc.defaultView;
    if (!view || view.document !== doc) return null;
    if (view !== window && view.top !== window) return null;
    return doc;
  }
  function ofKind(doc, kind) {
    const body = doc.body;
    const buttons = (tag) => Array.from(doc.getElementsByTagName(tag))
      .filter((e) => BUTTON_TYPES.has(String(e.type).toLowerCase()));
    switch (kind) {
      case 0: return body ? Array.from(body.getElementsByTagName('form')) : [];
      case 1: return buttons('input');
      case 2: return buttons('button');
      case 3: return body ? Array.from(body.getElementsByTagName('a')) : [];
    }
    return [];
  }
  // [tag, [[name, value]...], checked, innerText, innerHTML]. The browser's own innerHTML: the
  // program, not this script, decides which tags are void (VOID_TAGS in platform/browser.h).
  function data(el) {
    const tag = String(el.tagName).toUpperCase();
    const attributes = [];
    for (const attr of el.attributes) attributes.push([attr.name.toLowerCase(), attr.value]);
    const type = tag === 'INPUT' ? String(el.type).toLowerCase() : '';
    return [tag, attributes, (type === 'checkbox' || type === 'radio') && el.checked === true,
      typeof el.innerText === 'string' ? el.innerText : '', String(el.innerHTML)];
  }
  function fileSize(doc) {
    const perf = doc.defaultView && doc.defaultView.performance;
    const entry = perf && perf.getEntriesByType ? perf.getEntriesByType('navigation')[0] : null;
    if (!entry) return -1;
    return entry.decodedBodySize || entry.encodedBodySize || 0;
  }
  // The source when its GBK form is at most `limit` bytes, otherwise false. Counted here, before
  // anything is sent: one byte for each ASCII unit, two for any other (a character beyond the
  // Basic Plane so four), never less than GBK writes.
  function source(doc, limit) {
    const html = doc.documentElement ? doc.documentElement.outerHTML : '';
    if (html.length > limit) return false;
    let bytes = 0;
    for (let i = 0; i < html.length; ++i) {
      bytes += html.charCodeAt(i) < 0x80 ? 1 : 2;
      if (bytes > limit) return false;
    }
    return html;
  }
  function run(op, id, a, b, nextId, allowBlank) {
    if (op === 'bind') return bind(nextId, allowBlank);
    const doc = lookup(id);
    if (!doc) return null;
    switch (op) {
      case 'alive': return true;
      case 'readyState': return doc.readyState;
      case 'bodyText': return doc.body ? String(doc.body.innerText || '') : '';
      case 'forms': return ofKind(doc, 0).map((form) => [data(form),
        Array.from(form.elements).map(data)]);
      case 'elements': return ofKind(doc, a).map(data);
      case 'click': {
        const el = ofKind(doc, a)[b];
        if (el) el.click();
        return !!el;
      }
      case 'source': return source(doc, a);
      case 'fileSize': return fileSize(doc);
      case 'address': return doc.URL;
    }
    return null;
  }
  Object.defineProperty(window, '__ferrowickOps', {
    value: function (op, id, a, b, nextId, allowBlank) {
      try {
        return [run(op, id, a, b, nextId, allowBlank)];
      } catch (e) {
        return 1;
      }
    }
  });
})();
