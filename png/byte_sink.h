#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Receives bytes in order, in pieces; throws to abandon what it is given them for.
using byte_sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
