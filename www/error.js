"use strict";

// The shell puts what happened into this page's query as JSON. Every value is written as
// text: an address or a certificate name is never markup.
(function () {
  // In the user's language where the shell has a translation (translate.js).
  const t =
    typeof window.tovinaText === "function"
      ? window.tovinaText
      : (english, ...values) => values.reduce((s, v) => s.replace("{}", () => String(v)), english);

  function text(id, value) {
    document.getElementById(id).textContent = typeof value === "string" ? value : "";
  }

  let details = {};
  try {
    const parsed = JSON.parse(decodeURIComponent(location.search.slice(1)));
    if (parsed && typeof parsed === "object") details = parsed;
  } catch (e) {
    // Opened without details: the page's own defaults stay.
  }

  if (typeof details.title === "string") text("error-title", details.title);
  text("error-message", details.message);
  text("error-address", details.address);
  text("error-advice", details.advice);
  text("error-detail", details.detail ? t("Reported: {}", details.detail) : "");
  if (typeof details.retryLabel === "string") text("error-retry", details.retryLabel);

  const certificate = details.certificate;
  if (certificate && typeof certificate === "object") {
    text("certificate-subject", certificate.subject);
    text("certificate-issuer", certificate.issuer);
    text("certificate-valid-from", certificate.validFrom);
    text("certificate-valid-until", certificate.validUntil);
    const list = document.getElementById("certificate-problems");
    for (const problem of Array.isArray(certificate.problems) ? certificate.problems : []) {
      const item = document.createElement("li");
      item.textContent = String(problem);
      list.appendChild(item);
    }
    document.getElementById("certificate").hidden = false;
  }
})();
