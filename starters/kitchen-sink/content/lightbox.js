// Demonstrates a script in content/: copied into the site as it is, at /lightbox.js.
// Shows a picture whole, over the page, when its link has the class "lightbox" (qel gives
// every picture with a description such a link). Escape, a click or a tap closes it again.
// Without this script the link simply opens the picture.
(function () {
  "use strict";

  function close(overlay) {
    overlay.remove();
    document.removeEventListener("keydown", overlay.onKey);
  }

  function open(link) {
    var overlay = document.createElement("div");
    overlay.className = "lightbox-overlay";
    overlay.setAttribute("role", "dialog");
    overlay.setAttribute("aria-modal", "true");
    var picture = document.createElement("img");
    picture.src = link.href;
    var inner = link.querySelector("img");
    picture.alt = inner ? inner.alt : "";
    overlay.appendChild(picture);
    overlay.addEventListener("click", function () { close(overlay); });
    overlay.onKey = function (event) {
      if (event.key === "Escape") close(overlay);
    };
    document.addEventListener("keydown", overlay.onKey);
    document.body.appendChild(overlay);
  }

  document.addEventListener("click", function (event) {
    var link = event.target.closest ? event.target.closest("a.lightbox") : null;
    if (!link || event.ctrlKey || event.metaKey || event.shiftKey) return;
    event.preventDefault();
    open(link);
  });
})();
