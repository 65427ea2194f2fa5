// Shows a picture whole, over the page, when its link has the class "lightbox" (qel gives
// every picture with a description such a link). Escape, the Close button or a click
// anywhere closes it, and the keyboard is back on the picture's link. Without this script,
// or in a browser without dialogs, the link simply opens the picture.
(function () {
  "use strict";
  if (typeof HTMLDialogElement !== "function") return;

  var dialog, picture, opener;

  function make() {
    dialog = document.createElement("dialog");
    dialog.className = "lightbox-dialog";
    var close = document.createElement("button");
    close.type = "button";
    close.className = "lightbox-close";
    close.textContent = "Close";
    close.autofocus = true;
    picture = document.createElement("img");
    dialog.append(close, picture);
    // A click on the picture, the button or the dark background around them closes it.
    dialog.addEventListener("click", function () { dialog.close(); });
    dialog.addEventListener("close", function () {
      picture.removeAttribute("src");
      if (opener) opener.focus();
    });
    document.body.appendChild(dialog);
  }

  function open(link) {
    if (!dialog) make();
    var inner = link.querySelector("img");
    picture.alt = inner ? inner.alt : "";
    picture.src = link.href;
    dialog.setAttribute("aria-label", picture.alt || "Picture");
    opener = link;
    dialog.showModal();
  }

  document.addEventListener("click", function (event) {
    var link = event.target.closest ? event.target.closest("a.lightbox") : null;
    if (!link || event.ctrlKey || event.metaKey || event.shiftKey) return;
    event.preventDefault();
    open(link);
  });
})();
