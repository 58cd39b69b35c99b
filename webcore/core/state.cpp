#include "state.h"

worker_state worker;
