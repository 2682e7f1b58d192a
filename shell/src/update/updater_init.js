(function () {
  "use strict";
  var api = window.tovina;
  if (!api || Object.prototype.hasOwnProperty.call(api, "updater")) return;
  function invoke(cmd, args) {
    return api.core.invoke("plugin:updater|" + cmd, args || {});
  }
  class Update {
    constructor(metadata) {
      Object.assign(this, metadata || {});
    }
    download(onEvent, options) {
      return invoke("download", { rid: this.rid, onEvent: onEvent, options: options });
    }
    install() {
      return invoke("install", { rid: this.rid });
    }
    downloadAndInstall(onEvent, options) {
      return invoke("download_and_install", { rid: this.rid, onEvent: onEvent, options: options });
    }
    close() {
      this.rid = undefined;
      return Promise.resolve();
    }
  }
  function check(options) {
    return invoke("check", options || {}).then(function (metadata) {
      return metadata ? new Update(metadata) : null;
    });
  }
  Object.defineProperty(api, "updater", {
    value: Object.freeze({ check: check, Update: Update }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
