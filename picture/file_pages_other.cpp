// Systems whose temporary folder this program cannot tell to be memory: a disk.

#include "picture/file_pages.h"

file_pages pages_of(int) { return file_pages::on_disk; }
