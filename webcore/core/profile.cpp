/*
 * Holds the global feature record, which starts as the current worker's.
 */
#include "profile.h"

web_profile profile = current_worker_profile;

void reset_profile() { profile = current_worker_profile; }
