// Keeps standard error empty whatever the libraries do.
#pragma once

// Points standard error at /dev/null. Codecs below libheif (dav1d, for
// one) print their own diagnostics there on damaged input, and callers
// are promised that nothing ever appears.
void silence_standard_error();
