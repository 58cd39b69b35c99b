// The stand-in's one-time-code page: its confirm button sends the code
// typed into the field (a right one signs the browser in and goes to the
// feed), its resend button asks for another code.
(function () {
  "use strict";
  var config = JSON.parse(document.getElementById("zv-code-config").textContent);
  var field = document.getElementById("code");
  var status = document.getElementById("code-status");

  function send(path, fields) {
    fields.token = config.token;
    return fetch(path, { method: "POST", credentials: "include",
                         headers: { "Content-Type": "application/json" },
                         body: JSON.stringify(fields) })
      .then(function (r) { return r.json(); });
  }

  document.getElementById("code-next").addEventListener("click", function () {
    if (field.value.length !== 6) {
      status.textContent = config.english ? "Enter all 6 digits" : "Nhập đủ 6 chữ số";
      return;
    }
    send(config.verifyPath, { code: field.value }).then(function (answer) {
      if (answer.status === "ok") {
        location.href = answer.redirect_url;
        return;
      }
      field.value = "";
      status.textContent = config.english ? "Wrong code" : "Mã không đúng";
    }, function () { status.textContent = "Lỗi mạng"; });
  });

  document.getElementById("code-resend").addEventListener("click", function () {
    send(config.resendPath, {}).then(function (answer) {
      status.textContent = answer.status === "sent"
        ? (config.english ? "Code sent again" : "Đã gửi lại mã") : "Không gửi được";
    });
  });
})();
