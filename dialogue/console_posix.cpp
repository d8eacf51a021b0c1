#include <unistd.h>

#include "dialogue/dialogue.h"

bool console_is_terminal() { return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1; }
