/*
 * Defines the one shared hook table, whose entries start out null.
 */
#include "hooks.h"

web_hooks hooks;
