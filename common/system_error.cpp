/*
 * Joins the context with strerror's text, or the fallback when the error is 0.
 */
#include "common/system_error.h"

#include <cstring>
#include <stdexcept>

void fail_with_system_error(const std::string& what, int error, const char* otherwise) {
  throw std::runtime_error(what + ": " + (error != 0 ? std::strerror(error) : otherwise));
}
