// Cookie export into "cookies.txt" (Netscape cookie-file layout) and the
// end of a logout.
#pragma once

#include <cstdint>

#include <gio/gio.h>
#include <libsoup/soup.h>

void export_cookies();

// The export's completion, given the cookie list (none on error; the list
// and its cookies stay the caller's) and the generation it was started in.
void handle_cookies(GList *cookies, uint32_t generation);

// The file text for the service's cookies; *found tells whether a usable
// session cookie is among them.
char *cookie_file_text(GList *cookies, bool *found);

void on_website_data_cleared(GObject *manager, GAsyncResult *result, gpointer);
void handle_website_data_cleared(bool ok);

// An export is under way; a usable session cookie was in the last export;
// the last export found one and wrote the file; when it was written
// (monotonic); a logout is clearing the web data.
bool cookie_export_pending();
bool session_cookie();
bool cookies_exported();
int64_t last_export_us();
bool logout_in_progress();

// The logout command starts clearing the web data; the clearing's end
// (handle_website_data_cleared) ends it.
void begin_logout();
// A reload: the export under way belongs to the page before.
void cancel_cookie_export();
// A new session: nothing exported, nothing pending; a logout goes on.
void clear_session_cookies();
// No export, no logout.
void reset_cookies();

// For tests: the sign-in facts an export would leave, without its files;
// when the last export was; a logout under way or not, without clearing.
void set_session_cookies_for_test(bool exported, bool session_cookie);
void set_last_export_for_test(int64_t us);
void set_logout_for_test(bool in_progress);
