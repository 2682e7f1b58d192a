"use strict";

// The shell's pages in the user's language. page-texts.js, which the shell writes for the
// user's locale, sets window.tovinaTexts to the translations of the pages' English texts; where
// it has none, or could not be loaded, the English text stays as written.
(function () {
  const texts =
    window.tovinaTexts !== null && typeof window.tovinaTexts === "object" ? window.tovinaTexts : {};
  const ATTRIBUTES = ["placeholder", "title", "aria-label", "alt"];

  function translated(english) {
    return Object.prototype.hasOwnProperty.call(texts, english) ? texts[english] : english;
  }

  // The text for `english` with each "{}" replaced by the next value.
  window.tovinaText = function (english, ...values) {
    let at = 0;
    return translated(english).replace(/\{\}/g, (mark) =>
      at < values.length ? String(values[at++]) : mark,
    );
  };

  if (Object.keys(texts).length === 0) return;
  const walker = document.createTreeWalker(document.documentElement, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    const english = node.nodeValue.replace(/\s+/g, " ").trim();
    if (english !== "" && translated(english) !== english) node.nodeValue = translated(english);
  }
  for (const element of document.querySelectorAll("*")) {
    for (const name of ATTRIBUTES) {
      const value = element.getAttribute(name);
      if (value !== null) {
        const english = value.replace(/\s+/g, " ").trim();
        if (translated(english) !== english) element.setAttribute(name, translated(english));
      }
    }
  }
})();
