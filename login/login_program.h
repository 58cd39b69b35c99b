// basic-login as a web-core program.
#pragma once

#include "web_program.h"

extern const web_program login_program;
