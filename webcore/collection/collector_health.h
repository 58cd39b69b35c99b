// Keeping the collector script installed: a bootstrap at every committed
// load and a health probe every five seconds that reinstalls it when the
// page lost it.
#pragma once

#include <glib.h>

void bootstrap_collector();
gboolean collection_health_probe(gpointer);
