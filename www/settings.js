"use strict";

// The settings page talks to the shell only through the bridge call function of the injected
// script interface. Opened in a plain browser there is none, and every action says so.
(function () {
  // In the user's language where the shell has a translation (translate.js).
  const t =
    typeof window.tovinaText === "function"
      ? window.tovinaText
      : (english, ...values) => values.reduce((s, v) => s.replace("{}", () => String(v)), english);
  const BRIDGE_MISSING = t("Open this page inside Tovina Desktop to change settings.");
  const TOKEN_KEY = "access_token";

  // Looked up once: a bridge that appears later is not used.
  const core = window.tovina && window.tovina.core;
  const invoke = core && typeof core.invoke === "function" ? core.invoke.bind(core) : null;

  const serverForm = document.getElementById("server-form");
  const serverUrl = document.getElementById("server-url");
  const serverStatus = document.getElementById("server-status");
  const serverNote = document.getElementById("server-note");
  const serverConnect = document.getElementById("server-connect");
  const updatesVersion = document.getElementById("updates-version");
  const printButton = document.getElementById("print-button");
  const credentialValue = document.getElementById("credential-value");
  const credentialStore = document.getElementById("credential-store");
  const credentialRemove = document.getElementById("credential-remove");
  const credentialStatus = document.getElementById("credential-status");
  const updatesButton = document.getElementById("updates-button");
  const updatesStatus = document.getElementById("updates-status");
  const permissionsForget = document.getElementById("permissions-forget");
  const permissionsStatus = document.getElementById("permissions-status");
  const bridgeStatus = document.getElementById("bridge-status");

  function writeStatus(paragraph, message, isFailure) {
    paragraph.textContent = message == null ? "" : String(message);
    paragraph.classList.toggle("error", Boolean(isFailure));
  }

  function isNonEmptyText(value) {
    return typeof value === "string" && value !== "";
  }

  // A bridge that throws instead of rejecting is treated as a rejection.
  function call(command, args) {
    return new Promise((resolve) => resolve(invoke(command, args)));
  }

  function runAction(command, args, paragraph, onSuccess) {
    if (!invoke) {
      writeStatus(bridgeStatus, BRIDGE_MISSING, true);
      return;
    }
    call(command, args).then(onSuccess, (reason) => writeStatus(paragraph, String(reason), true));
  }

  serverForm.addEventListener("submit", (event) => {
    event.preventDefault();
    runAction("set_server_url", { serverUrl: serverUrl.value }, serverStatus, (saved) => {
      if (typeof saved === "string") serverUrl.value = saved;
      writeStatus(serverStatus, t("Connected. The main window now shows your server."), false);
    });
  });

  printButton.addEventListener("click", () => {
    runAction("print_main_window", {}, serverStatus, () => {
      writeStatus(serverStatus, t("Sent the main window to the print dialog."), false);
    });
  });

  credentialStore.addEventListener("click", () => {
    const args = { key: TOKEN_KEY, value: credentialValue.value };
    runAction("set_secure_value", args, credentialStatus, () => {
      credentialValue.value = "";
      writeStatus(credentialStatus, t("Stored in the OS keychain."), false);
    });
  });

  // Enter in the token field stores it, as Enter in the address field connects.
  credentialValue.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.isComposing) return;
    event.preventDefault();
    credentialStore.click();
  });

  credentialRemove.addEventListener("click", () => {
    runAction("delete_secure_value", { key: TOKEN_KEY }, credentialStatus, () => {
      writeStatus(credentialStatus, t("Removed from the OS keychain."), false);
    });
  });

  permissionsForget.addEventListener("click", () => {
    runAction("forget_site_permissions", {}, permissionsStatus, () => {
      writeStatus(permissionsStatus, t("Forgotten. Sites will ask again."), false);
    });
  });

  // While a pass runs the page asks where it is, so the user reads what is coming (the
  // release notes) while it downloads. The pass's own answer always has the last word.
  const STATUS_POLL_MS = 300;
  let passesRunning = 0;

  function showPassStatus(status) {
    if (passesRunning === 0 || status === null || typeof status !== "object") return;
    if (status.phase !== "downloading" && status.phase !== "installing") return;
    if (!isNonEmptyText(status.version)) return;
    // The share of the package received, while it downloads and its length is known.
    const share =
      status.phase === "downloading" && Number.isInteger(status.percent)
        ? " " + status.percent + " %"
        : "";
    const lead =
      (status.phase === "downloading"
        ? t("Downloading update {}…", status.version)
        : t("Installing update {}…", status.version)) + share;
    const notes = isNonEmptyText(status.notes) ? "\n" + status.notes : "";
    writeStatus(updatesStatus, lead + notes, false);
  }

  function pollPassStatus() {
    if (passesRunning === 0) return;
    call("get_update_status", {}).then(showPassStatus, () => {});
    setTimeout(pollPassStatus, STATUS_POLL_MS);
  }

  updatesButton.addEventListener("click", () => {
    writeStatus(updatesStatus, t("Checking the update channel…"), false);
    if (!invoke) {
      writeStatus(bridgeStatus, BRIDGE_MISSING, true);
      return;
    }
    passesRunning += 1;
    if (passesRunning === 1) setTimeout(pollPassStatus, STATUS_POLL_MS);
    const ended = () => {
      passesRunning -= 1;
    };
    call("install_available_update", {}).then(
      (version) => {
        ended();
        const message = isNonEmptyText(version)
          ? t("Update {} installed; the app is relaunching.", version)
          : t("No update available.");
        writeStatus(updatesStatus, message, false);
      },
      (reason) => {
        ended();
        writeStatus(updatesStatus, String(reason), true);
      },
    );
  });

  // What the shell says about itself: its version, and who set the address. An address the
  // administrator locked is shown but cannot be edited; the shell refuses a change anyway.
  function showShellInfo(info) {
    if (info === null || typeof info !== "object") return;
    if (isNonEmptyText(info.version)) {
      updatesVersion.textContent = t("This is Tovina Desktop {}.", info.version);
    }
    if (isNonEmptyText(info.serverUrlNote)) serverNote.textContent = info.serverUrlNote;
    if (info.serverUrlLocked === true) {
      serverUrl.readOnly = true;
      serverConnect.disabled = true;
    }
  }

  // Failures here stay silent: the placeholders still explain the fields, and a later store
  // or remove reports a keychain failure when it happens. The token itself is never shown.
  function initialLoad() {
    // The address is what this page is for: typing goes there from the start.
    serverUrl.focus();
    if (!invoke) {
      writeStatus(bridgeStatus, BRIDGE_MISSING, true);
      return;
    }
    call("get_server_url", {})
      .then(
        (url) => {
          if (isNonEmptyText(url)) serverUrl.value = url;
        },
        () => {},
      )
      .then(() => call("get_secure_value", { key: TOKEN_KEY }))
      .then(
        (token) => {
          if (isNonEmptyText(token)) {
            credentialValue.placeholder = t("A token is stored in the keychain");
          }
        },
        () => {},
      )
      .then(() => call("get_shell_info", {}))
      .then(showShellInfo, () => {});
  }

  initialLoad();
})();
