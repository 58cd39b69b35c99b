/*
 * Restricts the browser's files to their owner in two ways: the umask covers what is created
 * later, and the chmod calls cover what is already on disk.
 */
#include "private_data.h"

#include <sys/stat.h>

#include <initializer_list>

#include <glib.h>
#include <wpe/webkit.h>

void keep_new_files_private() { umask(077); }

void make_web_data_private()
{
    WebKitWebsiteDataManager *data =
        webkit_network_session_get_website_data_manager(webkit_network_session_get_default());
    for (const char *dir : {webkit_website_data_manager_get_base_data_directory(data),
                            webkit_website_data_manager_get_base_cache_directory(data)}) {
        if (!dir)
            continue;
        g_mkdir_with_parents(dir, 0700);
        // A directory made by an earlier run under a looser umask.
        chmod(dir, 0700);
    }
    const char *base = webkit_website_data_manager_get_base_data_directory(data);
    if (!base)
        return;
    // SQLite can hold database content in its journal and WAL files too, so they get the same
    // mode. For a name that does not exist chmod just fails, and the result is ignored.
    for (const char *name :
         {"cookies.sqlite", "cookies.sqlite-journal", "cookies.sqlite-wal", "cookies.sqlite-shm"}) {
        g_autofree char *path = g_build_filename(base, name, nullptr);
        chmod(path, 0600);
    }
}
