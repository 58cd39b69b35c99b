// Keeping the collector script installed: a bootstrap at every committed
// load and a health probe every five seconds that reinstalls it when the
// page lost it.
#pragma once

#include <glib.h>

void bootstrap_collector();
gboolean collection_health_probe(gpointer);

// A load started: the probe may ask for the collector again, twice.
void collector_load_started();
// Back to how a program starts: no probe on its way, no reinstalls.
void reset_collector_health();
