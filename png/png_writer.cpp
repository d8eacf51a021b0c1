/*
 * Writes a square RGB picture as a PNG, piece by piece, into a byte sink. The constructor sends
 * the signature and IHDR and starts a deflater whose output comes back through a callback as IDAT
 * chunks. Rows then go in from top to bottom, in bands, with rows_ counting them, and finish
 * closes the file with IEND once all are in.
 */
#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "png/deflate.h"
#include "png/deflate_runs.h"
#include "png/png.h"

namespace {

// Most significant byte first, as PNG stores its integers: 256 becomes 0, 0, 1, 0.
void put_u32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// One chunk: length, type, data, then the CRC-32 of type and data.
void write_chunk(const byte_sink& sink, const char (&type)[5], const std::uint8_t* data,
                 std::size_t size) {
  std::array<std::uint8_t, 8> head{};
  put_u32(head.data(), static_cast<std::uint32_t>(size));
  for (std::size_t k = 0; k < 4; ++k) head[4 + k] = static_cast<std::uint8_t>(type[k]);
  uLong crc = crc32(0L, head.data() + 4, 4);
  // For a null buffer zlib's crc32 returns its starting value, which would lose the type's CRC;
  // IEND comes here with null data.
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
  std::array<std::uint8_t, 4> tail{};
  put_u32(tail.data(), static_cast<std::uint32_t>(crc));
  sink(head.data(), head.size());
  if (size > 0) sink(data, size);
  sink(tail.data(), tail.size());
}

}  // namespace

std::vector<compressor> available_compressors() { return {compressor::runs, compressor::zlib}; }

const char* compressor_name(compressor method) {
  return method == compressor::runs ? "runs" : "zlib";
}

std::unique_ptr<deflater> start_deflate(compressor method, std::size_t row_bytes, byte_sink emit) {
  if (method == compressor::runs) return start_deflate_runs(std::move(emit), row_bytes);
  return start_deflate_zlib(std::move(emit));
}

// A side the world allows is one a PNG allows.
static_assert(world_side::most <= png_max_side);

png_writer::png_writer(world_side side, byte_sink sink, compressor method)
    : side_(side.cells()), sink_(std::move(sink)) {
  if (side_ == 0) throw std::invalid_argument("a picture has at least one pixel a side");

  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  sink_(signature, sizeof signature);

  std::uint8_t header[13] = {};
  put_u32(header, side.cells());      // width
  put_u32(header + 4, side.cells());  // height
  header[8] = 8;                      // bits per channel
  header[9] = 2;                      // colour type: RGB
  // Compression, filter method and interlace stay 0: deflate, adaptive filters, none.
  write_chunk(sink_, "IHDR", header, sizeof header);

  // A row is a filter byte and three bytes a pixel: 769 for a side of 256. The callback holds this
  // writer's address, so the writer must stay in place while the deflater can emit.
  pixels_ = start_deflate(method, 3 * std::size_t{side.cells()} + 1,
                          [this](const std::uint8_t* data, std::size_t size) {
                            write_chunk(sink_, "IDAT", data, size);
                          });
}

png_writer::~png_writer() = default;

void png_writer::add_rows(const colorimage& band) {
  static constexpr std::uint8_t filter_none = 0;
  // rows_ never passes side_, so the subtraction cannot wrap: with 90 of 100 rows in, a band of up
  // to 10 passes. A refused band leaves the count and the stream untouched.
  if (band.columns != side_ || band.rows > side_ - rows_)
    throw std::logic_error("rows that are not the picture's next ones");
  for (std::size_t i = 0; i < band.rows; ++i) {
    const bool last_row = ++rows_ == side_;
    pixels_->add(&filter_none, 1, false);
    const std::uint8_t* row = band.row(i);
    for (std::size_t left = side_ * 3; left > 0;) {
      const std::size_t slice = std::min(left, largest_deflate_slice);
      left -= slice;
      // True once a picture, for the last slice of its last row, which is how the deflater learns
      // that the data ends; finish sends it nothing.
      pixels_->add(row, slice, last_row && left == 0);
      row += slice;
    }
  }
}

void png_writer::finish() {
  if (rows_ != side_) throw std::logic_error("a picture finished before its last row");
  write_chunk(sink_, "IEND", nullptr, 0);
}

void write_png(const colorimage& image, const byte_sink& sink, compressor method) {
  // Checked before the writer exists, since its constructor already sends bytes to the sink.
  if (image.columns != image.rows || image.rows == 0)
    throw std::runtime_error("cannot write a picture of this size");
  png_writer png(world_side(static_cast<long long>(image.rows)), sink, method);
  png.add_rows(image);
  png.finish();
}
