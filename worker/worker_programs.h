// The two editions of collection-worker as web-core programs.
#pragma once

#include "web_program.h"

extern const web_program current_worker;
extern const web_program earlier_worker;
