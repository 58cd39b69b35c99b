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
