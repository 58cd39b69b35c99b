// The stand-in's QR sign-in page application: asks the service every half
// second whether a phone has scanned the code shown. Once the service has
// signed the browser in (its answer sets the session cookies), the page
// goes where the answer says.
(function () {
  "use strict";
  var config = JSON.parse(document.getElementById("zv-login-config").textContent);
  var status = document.getElementById("login-qrcode-status");
  var done = false;

  function check() {
    if (done)
      return;
    fetch(config.statusPath + "?token=" + encodeURIComponent(config.token), { credentials: "include" })
      .then(function (r) { return r.json(); })
      .then(function (answer) {
        if (answer.status === "confirmed") {
          done = true;
          status.textContent = "Đã đăng nhập";
          location.href = answer.redirect_url || "/foryou";
          return;
        }
        if (answer.status === "scanned")
          status.textContent = "Đã quét, hãy xác nhận trên điện thoại";
        setTimeout(check, 500);
      }, function () { setTimeout(check, 1000); });
  }
  setTimeout(check, 500);
})();
