// collection-worker: the headless web worker the player starts. It runs the
// service's web application in a WPE web view without a window and trades
// files with the player in the session directory. Both editions are built
// from this file; ZV_WORKER_EDITION picks the description.

#include "web_program.h"
#include "worker_programs.h"

int main(int argc, char **argv)
{
#if ZV_WORKER_EDITION == 9
    return run_web_program(earlier_worker, argc, argv);
#else
    return run_web_program(current_worker, argc, argv);
#endif
}
