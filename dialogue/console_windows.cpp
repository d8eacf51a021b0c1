#include <io.h>
#include <stdio.h>

#include "dialogue/dialogue.h"

bool console_is_terminal() { return _isatty(_fileno(stdout)) && _isatty(_fileno(stderr)); }
