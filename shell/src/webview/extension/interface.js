// The injected script interface. Evaluated by the web-process extension in the top-level frame
// only, as a function expression that receives the native post function; post is never
// reachable from the page except through the closures below.
(function (post) {
  "use strict";
  if (typeof window.tovina === "object" && window.tovina !== null) return;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (typeof cmd !== "string") {
        reject("command name must be a string");
        return;
      }
      let payload = args === undefined ? {} : args;
      if (payload instanceof ArrayBuffer) {
        payload = new Uint8Array(payload);
      } else if (ArrayBuffer.isView(payload)) {
        payload = new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
      }
      post(cmd, payload, resolve, reject);
    });
  }

  function plugin(area, cmd, args) {
    return invoke("plugin:" + area + "|" + cmd, args);
  }

  const core = Object.freeze({ invoke: invoke });
  const app = Object.freeze({
    getName: function () { return plugin("app", "name"); },
    getVersion: function () { return plugin("app", "version"); },
    getIdentifier: function () { return plugin("app", "identifier"); },
  });
  const event = Object.freeze({
    emit: function (name, payload) { return plugin("event", "emit", { event: name, payload: payload }); },
  });
  const image = Object.freeze({
    size: function (rid) { return plugin("image", "size", { rid: rid }); },
  });
  const menu = Object.freeze({
    get: function (rid) { return plugin("menu", "get", { rid: rid }); },
  });
  const path = Object.freeze({
    basename: function (p) { return plugin("path", "basename", { path: p }); },
    dirname: function (p) { return plugin("path", "dirname", { path: p }); },
    join: function () { return plugin("path", "join", { paths: Array.prototype.slice.call(arguments) }); },
  });
  const tray = Object.freeze({
    getById: function (id) { return plugin("tray", "get_by_id", { id: id }); },
  });
  const webview = Object.freeze({
    getAllWebviews: function () { return plugin("webview", "get_all_webviews"); },
  });
  const webviewWindow = Object.freeze({
    getAll: function () { return plugin("window", "get_all_windows"); },
  });
  const windowApi = Object.freeze({
    title: function () { return plugin("window", "title"); },
    innerSize: function () { return plugin("window", "inner_size"); },
    isVisible: function () { return plugin("window", "is_visible"); },
    scaleFactor: function () { return plugin("window", "scale_factor"); },
    theme: function () { return plugin("window", "theme"); },
  });
  const dpi = Object.freeze({
    toPhysical: function (logical, scale) { return logical * scale; },
    toLogical: function (physical, scale) { return physical / scale; },
  });
  const mocks = Object.freeze({});

  const tovina = {
    app: app,
    core: core,
    dpi: dpi,
    event: event,
    image: image,
    menu: menu,
    mocks: mocks,
    path: path,
    tray: tray,
    webview: webview,
    webviewWindow: webviewWindow,
    window: windowApi,
  };
  // A plain object: plug-in scripts add their own members to it (window.tovina.updater).
  window.tovina = tovina;
})
