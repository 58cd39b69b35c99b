// The browser's data (the cookie database holds the signed-in session) and
// its cache are the user's alone, whatever umask the program was started
// with.
#pragma once

// Makes every file and directory created from now on private (umask 077),
// by this program and by the web engine's processes, which inherit it.
// Call first thing, before the web engine starts anything.
void keep_new_files_private();

// Makes the web view's data and cache directories private (0700) and the
// cookie database 0600, also where an earlier run left them open. Call once
// the default network session exists.
void make_web_data_private();
