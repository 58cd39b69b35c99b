// The stand-in's account sign-in form: sends the account and password and,
// when the service has sent a code, goes to the code page.
(function () {
  "use strict";
  var config = JSON.parse(document.getElementById("zv-account-config").textContent);
  var form = document.getElementById("account-form");
  var status = document.getElementById("account-status");

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    var body = JSON.stringify({ account: form.account.value, password: form.password.value });
    fetch(config.loginPath, { method: "POST", credentials: "include",
                              headers: { "Content-Type": "application/json" }, body: body })
      .then(function (r) { return r.json(); })
      .then(function (answer) {
        if (answer.status === "code_sent")
          location.href = answer.next;
        else
          status.textContent = answer.message || "Không đăng nhập được";
      }, function () { status.textContent = "Lỗi mạng"; });
  });
})();
