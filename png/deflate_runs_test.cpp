#include "png/deflate_runs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "colouring/colouring.h"
#include "common/random.h"
#include "world/world.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// The whole stream, with its pieces checked as png_writer relies on them: none larger than a
// piece, and only the last one smaller.
struct encoded {
  bytes stream;
  std::size_t short_pieces_before_last = 0;
};

// How a stream's input is cut into slices: the sizes in turn, repeated.
using slicing = std::vector<std::size_t>;
constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();  // one slice

// How the encoder is set up: the row it may look back to, its blocks' size.
struct setup {
  std::size_t row_bytes = 0;
  std::size_t block_symbols = runs_block_symbols;
};

encoded encode(const bytes& input, const slicing& sizes, setup how = {}) {
  encoded out;
  std::vector<std::size_t> pieces;
  auto d = start_deflate_runs(
      [&](const std::uint8_t* data, std::size_t size) {
        EXPECT_LE(size, deflate_piece_size);
        pieces.push_back(size);
        out.stream.insert(out.stream.end(), data, data + size);
      },
      how.row_bytes, how.block_symbols);
  std::size_t at = 0, k = 0;
  do {
    const std::size_t size = std::min(sizes[k++ % sizes.size()], input.size() - at);
    d->add(input.data() + at, size, at + size == input.size());
    at += size;
  } while (at < input.size());
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
    if (pieces[i] != deflate_piece_size) ++out.short_pieces_before_last;
  return out;
}

// zlib's inflate, the independent decoder: the stream must end exactly where it says, its
// Adler-32 checked.
bytes inflate_all(const bytes& stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
  bytes out(1 << 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int code = Z_OK;
  while (code == Z_OK) {
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    code = inflate(&z, Z_NO_FLUSH);
  }
  const std::string message = z.msg != nullptr ? z.msg : "";
  out.resize(z.total_out);
  const bool ended_at_end = z.avail_in == 0;
  inflateEnd(&z);
  if (code != Z_STREAM_END)
    throw std::runtime_error("inflate: " + std::to_string(code) + " " + message);
  if (!ended_at_end) throw std::runtime_error("bytes after the stream's end");
  return out;
}

void expect_round_trip(const bytes& input, const slicing& sizes, setup how = {}) {
  const encoded e = encode(input, sizes, how);
  EXPECT_EQ(e.short_pieces_before_last, 0u);
  bytes back;
  ASSERT_NO_THROW(back = inflate_all(e.stream));
  ASSERT_EQ(back.size(), input.size());
  EXPECT_TRUE(back == input) << "first difference at "
                             << std::mismatch(back.begin(), back.end(), input.begin()).first -
                                    back.begin();
}

// The slicings every stream is cut into: whole, byte by byte, mid-pixel ones, and as png_writer
// feeds rows (a filter byte, then the row).
const struct {
  const char* name;
  slicing sizes;
} slicings[] = {
    {"whole", {whole}},
    {"bytes", {1}},
    {"pairs", {2}},
    {"pixels", {3}},
    {"sevens", {7}},
    {"uneven", {5, 1, 64, 2, 300, 3, 9, 1000, 4}},
    {"rows of 100 pixels", {1, 300}},
};

bytes repeated(std::size_t n, std::uint8_t value) { return bytes(n, value); }

bytes pixel_run(std::size_t pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  bytes out;
  for (std::size_t k = 0; k < pixels; ++k) out.insert(out.end(), {r, g, b});
  return out;
}

bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

bytes& operator+=(bytes& a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs of every length near the edges of a match (3 bytes, 258) and of two (516), between
// bytes that match nothing before them.
bytes runs_near_match_edges() {
  bytes out;
  std::uint8_t marker = 1;
  for (std::size_t n = 0; n < 12; ++n) (out += repeated(n, 0xaa)) += bytes{marker++, marker++};
  for (std::size_t n = 250; n < 270; ++n) (out += repeated(n, 0xbb)) += bytes{marker++, marker++};
  for (std::size_t n = 510; n < 525; ++n) (out += repeated(n, 0xcc)) += bytes{marker++, 7};
  for (std::size_t pixels : {1u, 2u, 3u, 85u, 86u, 87u, 88u, 172u, 173u, 174u})
    (out += pixel_run(pixels, 9, 8, 7)) += bytes{marker++};
  return out;
}

// Literals whose counts follow the Fibonacci numbers: an optimal code for them is far deeper
// than the 15 bits a deflate code may have. Every other byte is 0, so no byte equals the one
// three back and none become matches.
bytes deep_code_literals() {
  std::vector<std::uint8_t> values;
  std::uint32_t a = 1, b = 1;
  for (std::uint8_t symbol = 1; symbol <= 22; ++symbol) {
    values.insert(values.end(), a, symbol);
    const std::uint32_t c = a + b;
    a = b;
    b = c;
  }
  std::shuffle(values.begin(), values.end(), std::mt19937(5));
  bytes out;
  for (std::uint8_t v : values) out.insert(out.end(), {0, v});
  return out;
}

// As deep_code_literals, with a few runs of 227 to 257 bytes among them, each length once: the
// rarest symbols, so their length codes are as long as the encoder allows, each with its 5
// extra bits: the longest patterns its bit writer takes, next to literals as long.
bytes deep_codes_and_long_matches() {
  bytes out = deep_code_literals();
  for (std::size_t n = 227; n < 258; n += 6) {
    const std::size_t at = (n * 7919) % out.size() & ~std::size_t{1};
    bytes run = repeated(n + 3, 0x77);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
  }
  return out;
}

// Rows of 100 pixels behind a filter byte, each the row before with its runs' edges moved a
// little: matches a row back of every length, past the 64 KiB window's wrap.
bytes rows_like_the_row_before() {
  std::mt19937 gen(3);
  std::vector<std::uint8_t> row(100);
  for (auto& c : row) c = static_cast<std::uint8_t>(gen() % 4);
  bytes out;
  for (int i = 0; i < 300; ++i) {
    for (int k = 0; k < 5; ++k) {  // a few edges moved, by a pixel or more
      const std::size_t j = gen() % 99;
      row[j + (gen() % 2)] = row[j + (gen() % 2)];
    }
    if (gen() % 10 == 0) row[gen() % 100] = static_cast<std::uint8_t>(4 + gen() % 200);
    out.push_back(0);
    for (std::uint8_t c : row) out.insert(out.end(), {static_cast<std::uint8_t>(c * 50), 7, c});
  }
  return out;
}

TEST(DeflateRuns, InflatesToItsInputCutAnyWay) {
  const struct {
    const char* name;
    bytes input;
  } cases[] = {
      {"empty", {}},
      {"one byte", {42}},
      {"two bytes", {42, 43}},
      {"three equal bytes", {5, 5, 5}},
      {"a pixel and its copy", {1, 2, 3, 1, 2, 3}},
      {"runs near the edges of matches", runs_near_match_edges()},
      {"a long run of one byte", repeated(100000, 0)},
      // Each byte a literal: block after block of them, their edges at every slice offset.
      {"random bytes past several blocks", random_bytes(3 * runs_block_symbols + 17, 1)},
      {"runs past several blocks",
       [] {
         bytes out;
         for (std::size_t k = 0; out.size() < 8 * runs_block_symbols; ++k)
           (out += pixel_run(k % 5 + 1, 1, 2, static_cast<std::uint8_t>(k))) += bytes{0};
         return out;
       }()},
      {"Fibonacci literal counts", deep_code_literals()},
      {"Fibonacci literal counts and rare long matches", deep_codes_and_long_matches()},
      {"rows like the row before", rows_like_the_row_before()},
      // 0xff everywhere: the Adler-32's sums at their largest between reductions.
      {"all 0xff", repeated(70000, 0xff)},
  };
  // Runs alone and with matches a row back (the right row, one far too short, the longest
  // reach); blocks as the program writes them, and small ones whose edges fall everywhere.
  const setup setups[] = {{0, runs_block_symbols},    {0, runs_least_block_symbols},   {0, 1001},
                          {301, runs_block_symbols},  {301, runs_least_block_symbols}, {7, 1001},
                          {32768, runs_block_symbols}};
  for (const setup& how : setups)
    for (const auto& c : cases)
      for (const auto& s : slicings) {
        SCOPED_TRACE(std::string(c.name) + ", " + s.name + ", rows of " +
                     std::to_string(how.row_bytes) + ", blocks of " +
                     std::to_string(how.block_symbols));
        expect_round_trip(c.input, s.sizes, how);
      }
}

// The program's own pictures, rows as png_writer gives them: a filter byte, then the row.
TEST(DeflateRuns, InflatesToTheProgramsPictures) {
  constexpr std::size_t side = 333;  // bands of 32 rows and a short last one
  for (const char* worldtype : {"regular", "lava", "random colours"}) {
    SCOPED_TRACE(worldtype);
    random_source draw{};
    draw.state = 12345;
    bytes filtered;
    const world_colours colours = choose_colours(worldtype, draw);
    make_world(world_side(static_cast<long long>(side)), colours, draw,
               [&](const colorimage& band) {
                 for (std::size_t i = 0; i < band.rows; ++i) {
                   filtered.push_back(0);
                   filtered.insert(filtered.end(), band.row(i), band.row(i) + 3 * side);
                 }
               });
    expect_round_trip(filtered, {1, 3 * side});
    expect_round_trip(filtered, {whole});
    expect_round_trip(filtered, {1, 3 * side}, {0, runs_least_block_symbols});
    expect_round_trip(filtered, {1, 3 * side}, {3 * side + 1, runs_block_symbols});
    expect_round_trip(filtered, {whole}, {3 * side + 1, runs_least_block_symbols});
    // Smaller than the raw pixels by far: matches are found, not only literals; and smaller
    // again with matches a row back.
    const std::size_t runs = encode(filtered, {1, 3 * side}).stream.size();
    EXPECT_LT(runs, filtered.size() / 2);
    EXPECT_LT(encode(filtered, {1, 3 * side}, {3 * side + 1}).stream.size(), runs);
  }
}

TEST(DeflateRuns, RefusesInputAfterTheEnd) {
  auto d = start_deflate_runs([](const std::uint8_t*, std::size_t) {});
  const std::uint8_t b = 1;
  d->add(&b, 1, true);
  EXPECT_THROW(d->add(&b, 1, false), std::logic_error);
}

TEST(Adler32, AgreesWithZlib) {
  bytes input = random_bytes(3 * 5552 + 100, 2);
  input += repeated(40000, 0xff);
  for (std::size_t offset : {0u, 1u, 31u}) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33},
          std::size_t{5551}, std::size_t{5552}, std::size_t{5553}, input.size() - offset}) {
      SCOPED_TRACE(std::to_string(offset) + " + " + std::to_string(size));
      const std::uint8_t* p = input.data() + offset;
      for (const auto adler : {adler32_update, adler32_portable}) {
        EXPECT_EQ(adler(1, p, size), adler32(1, p, static_cast<uInt>(size)));
        // From a state with large sums.
        EXPECT_EQ(adler(0xfff0fff0, p, size), adler32(0xfff0fff0, p, static_cast<uInt>(size)));
      }
    }
  }
}

}  // namespace
