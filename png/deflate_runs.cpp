#include "png/deflate_runs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define WORLDGEN_ADLER_AVX2 1
#endif

namespace {

// ---- Adler-32 ----

constexpr std::uint32_t adler_base = 65521;
// The most bytes whose sums cannot overflow 32 bits before they are reduced.
constexpr std::size_t adler_nmax = 5552;

}  // namespace

std::uint32_t adler32_portable(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
  std::uint32_t s1 = adler & 0xffff, s2 = adler >> 16;
  while (n > 0) {
    std::size_t block = std::min(n, adler_nmax);
    n -= block;
    for (; block >= 8; block -= 8, p += 8) {
      s1 += p[0];
      s2 += s1;
      s1 += p[1];
      s2 += s1;
      s1 += p[2];
      s2 += s1;
      s1 += p[3];
      s2 += s1;
      s1 += p[4];
      s2 += s1;
      s1 += p[5];
      s2 += s1;
      s1 += p[6];
      s2 += s1;
      s1 += p[7];
      s2 += s1;
    }
    for (; block > 0; --block) {
      s1 += *p++;
      s2 += s1;
    }
    s1 %= adler_base;
    s2 %= adler_base;
  }
  return s2 << 16 | s1;
}

namespace {

#ifdef WORLDGEN_ADLER_AVX2
__attribute__((target("avx2"))) std::uint64_t sum_lanes(__m256i v) {
  const __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  const __m128i y = _mm_add_epi32(x, _mm_shuffle_epi32(x, 0x4e));
  const __m128i z = _mm_add_epi32(y, _mm_shuffle_epi32(y, 0xb1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(z));
}

// 32 bytes a step: their sum by SAD against zero, their weighted sum (32 down to 1) by two
// multiply-adds; each step's s1 before it is summed apart and weighted by 32 at the block's end.
__attribute__((target("avx2"))) std::uint32_t adler32_avx2(std::uint32_t adler,
                                                           const std::uint8_t* p, std::size_t n) {
  std::uint64_t s1 = adler & 0xffff, s2 = adler >> 16;
  const __m256i weights =
      _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                       13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  while (n >= 32) {
    const std::size_t steps = std::min(n, adler_nmax) / 32;
    __m256i sums = zero, weighted = zero, earlier = zero;
    for (std::size_t k = 0; k < steps; ++k, p += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      earlier = _mm256_add_epi32(earlier, sums);
      sums = _mm256_add_epi32(sums, _mm256_sad_epu8(v, zero));
      weighted =
          _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    n -= steps * 32;
    s2 += s1 * 32 * steps + 32 * sum_lanes(earlier) + sum_lanes(weighted);
    s1 += sum_lanes(sums);
    s1 %= adler_base;
    s2 %= adler_base;
  }
  return adler32_portable(static_cast<std::uint32_t>(s2 << 16 | s1), p, n);
}

// Asked of the CPU itself, not through the compiler's runtime (__builtin_cpu_supports), which
// not every toolchain links (Zig's for macOS has none): AVX2, and a system that keeps the
// vector registers' upper halves across a switch (XCR0's SSE and AVX bits).
bool has_avx2() {
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
      return false;
    unsigned saved = 0, high = 0;
    __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
    if ((saved & 6) != 6 || __get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
  }();
  return yes;
}
#endif

// ---- The deflate format's fixed tables ----

constexpr int max_match = 258;
constexpr int litlen_symbols = 286;
constexpr int dist_symbols = 30;
constexpr int codelen_symbols = 19;
constexpr int end_of_block = 256;

constexpr std::uint16_t length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t dist_base[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::size_t window_size = std::size_t{1} << 16;
constexpr std::size_t largest_distance = 32768;

// The order in which the header gives the code-length code's lengths.
constexpr std::uint8_t codelen_order[codelen_symbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

// Length 3..258 to its symbol's index (symbol 257 + index).
constexpr std::array<std::uint8_t, max_match + 1> length_index = [] {
  std::array<std::uint8_t, max_match + 1> t{};
  for (int i = 0; i < 29; ++i)
    for (int len = length_base[i];
         len < length_base[i] + (1 << length_extra[i]) && len <= max_match; ++len)
      t[static_cast<std::size_t>(len)] = static_cast<std::uint8_t>(i);
  t[max_match] = 28;  // 258 has a symbol of its own, not 227's last extra value
  return t;
}();

// ---- Huffman codes ----

// Code lengths from symbol counts, none longer than `limit`: an optimal code (Moffat and
// Katajainen's in-place method on the counts in ascending order), its overlong lengths then cut
// to `limit` and the code made complete again by lengthening the longest codes that remain
// shorter. A code always gets two symbols at least, so that every decoder takes it as complete.
void huffman_lengths(const std::uint32_t* counts, int symbols, int limit, std::uint8_t* lengths) {
  std::uint16_t order[litlen_symbols] = {};
  std::uint32_t a[litlen_symbols] = {};
  int n = 0;
  for (int s = 0; s < symbols; ++s) {
    lengths[s] = 0;
    if (counts[s] > 0) order[n++] = static_cast<std::uint16_t>(s);
  }
  if (n < 2) {
    const int first = n == 1 ? order[0] : 0;
    lengths[first] = 1;
    lengths[first == 0 ? 1 : 0] = 1;
    return;
  }
  std::sort(order, order + n, [&](std::uint16_t x, std::uint16_t y) {
    return counts[x] != counts[y] ? counts[x] < counts[y] : x < y;
  });
  for (int i = 0; i < n; ++i) a[i] = counts[order[i]];

  // First pass: pair the two smallest, left to right, keeping parent links in place.
  a[0] += a[1];
  int root = 0, leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<std::uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<std::uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  // Second pass: internal nodes' depths from their parents'.
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  // Third pass: leaves' depths, the deepest at the front.
  int available = 1, used = 0, depth = 0, next = n - 1;
  root = n - 2;
  while (available > 0) {
    while (root >= 0 && static_cast<int>(a[root]) == depth) {
      ++used;
      --root;
    }
    while (available > used) {
      a[next--] = static_cast<std::uint32_t>(depth);
      --available;
    }
    available = 2 * used;
    ++depth;
    used = 0;
  }

  std::uint32_t per_length[16] = {};
  for (int i = 0; i < n; ++i) ++per_length[std::min(a[i], static_cast<std::uint32_t>(limit))];
  std::uint32_t kraft = 0;
  for (int len = 1; len <= limit; ++len) kraft += per_length[len] << (limit - len);
  while (kraft > (1u << limit)) {
    --per_length[limit];
    for (int len = limit - 1; len > 0; --len)
      if (per_length[len] > 0) {
        --per_length[len];
        per_length[len + 1] += 2;
        break;
      }
    --kraft;
  }
  // The rarest symbols take the longest codes.
  int i = 0;
  for (int len = limit; len > 0; --len)
    for (std::uint32_t k = 0; k < per_length[len]; ++k)
      lengths[order[i++]] = static_cast<std::uint8_t>(len);
}

// A symbol's code, its bits reversed for the stream's least-significant-bit-first order.
struct code {
  std::uint32_t bits = 0;
  std::uint32_t length = 0;
};

void canonical_codes(const std::uint8_t* lengths, int symbols, code* codes) {
  std::uint32_t per_length[16] = {}, next[16] = {};
  for (int s = 0; s < symbols; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  for (int len = 1; len < 16; ++len) next[len] = (next[len - 1] + per_length[len - 1]) << 1;
  for (int s = 0; s < symbols; ++s) {
    const std::uint32_t len = lengths[s];
    codes[s].length = len;
    if (len == 0) continue;
    std::uint32_t c = next[len]++, reversed = 0;
    for (std::uint32_t k = 0; k < len; ++k, c >>= 1) reversed = reversed << 1 | (c & 1);
    codes[s].bits = reversed;
  }
}

// ---- The encoder ----

// A symbol as the tokenizer leaves it: a literal byte (0-255); 256 + the length of a match at
// the distance of one pixel (its length code, extra bits and distance code are one pattern); or,
// for a match a row back, two symbols: its length (code and extra bits) at 256 + 259 + length,
// then row_distance_token (the distance's code and extra bits). Each indexes the block's table of
// codes directly, and none is longer than pattern_most_bits, so the writer can take three at a
// time.
using token = std::uint16_t;
constexpr token row_distance_token = 256 + 2 * (max_match + 1);
constexpr std::size_t token_kinds = row_distance_token + 1;
constexpr token match_token(std::uint32_t length) { return static_cast<token>(256 + length); }
constexpr token row_length_token(std::uint32_t length) {
  return static_cast<token>(256 + max_match + 1 + length);
}
constexpr std::uint32_t pixel_distance = 3;

// Room beyond a piece in the output buffer: a block's header and up to `tokens_per_check`
// symbols (pattern_most_bits at most each) are written before the buffer is looked at again, and
// the bit writer stores 8 bytes at a time.
constexpr std::size_t tokens_per_check = 1024;
constexpr std::size_t output_slack = 1024 + tokens_per_check * 3 + 16;

// The literal/length code's longest: short enough that no token's pattern (a match a pixel
// back: its length code, 5 extra bits at most and the distance's code, 1 bit, as only two
// distances are ever used) is longer than pattern_most_bits. Deflate allows 15; the two codes
// lengths beyond 12 would take are for symbols too rare to matter in a block.
constexpr int litlen_longest_code = 12;
constexpr std::uint32_t pattern_most_bits = litlen_longest_code + 5 + 1;

// How many bytes from the first agree in an exclusive-or of two 8-byte loads (8 when all do);
// `differing` counts those that differ instead.
int equal_bytes(std::uint64_t x) {
  if (x == 0) return 8;
  if constexpr (std::endian::native == std::endian::big) return std::countl_zero(x) >> 3;
  return std::countr_zero(x) >> 3;
}
int differing_bytes(std::uint64_t x) {
  // The top bit of each byte of x that is zero: exact, unlike the subtraction trick.
  constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
  const std::uint64_t zero = ~(((x & low7) + low7) | x | low7);
  return equal_bytes(zero);
}

std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Bit k set where byte k of the 64 from `p` equals byte k of the 64 from `back`.
std::uint64_t equal_mask64(const std::uint8_t* p, const std::uint8_t* back) {
  std::uint64_t mask = 0;
#ifdef __SSE2__
  for (int k = 0; k < 4; ++k) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i there = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back + 16 * k));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, there)));
    mask |= std::uint64_t{bits} << (16 * k);
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
    for (int k = 0; k < 8; ++k) {
      const std::uint64_t x = load8(p + 8 * k) ^ load8(back + 8 * k);
      // The top bit of each zero byte, then those eight bits gathered into the top byte.
      const std::uint64_t zero = ~(((x & low7) + low7) | x | low7);
      mask |= ((zero >> 7) * 0x0102040810204080) >> 56 << (8 * k);
    }
  } else {
    for (int k = 0; k < 64; ++k) mask |= std::uint64_t{p[k] == back[k]} << k;
  }
#endif
  return mask;
}

int dist_index(std::uint32_t dist) {
  int i = 0;
  while (i + 1 < 30 && dist_base[i + 1] <= dist) ++i;
  return i;
}

// The shortest match a row back taken at the start of a run: shorter ones, a pixel or so, cost
// about what their literals do (measured: 6 gives the smallest pictures, 3 to 20 within 0.2 %).
constexpr std::uint32_t row_match_least = 6;
constexpr std::uint64_t row_match_first_bytes = (std::uint64_t{1} << row_match_least) - 1;

class runs_deflater final : public deflater {
 public:
  runs_deflater(byte_sink emit, std::size_t row_bytes, std::size_t block_symbols)
      : emit_(std::move(emit)),
        row_bytes_(row_bytes > pixel_distance && row_bytes <= largest_distance ? row_bytes : 0),
        tokens_(std::max(block_symbols, runs_least_block_symbols)),
        out_(deflate_piece_size + output_slack) {
    // The zlib header: deflate with a 32 KiB window, the fastest level; its check makes the pair
    // a multiple of 31.
    out_[0] = 0x78;
    out_[1] = 0x01;
    used_ = 2;
  }

  void add(const std::uint8_t* data, std::size_t size, bool last) override {
    if (finished_) throw std::logic_error("input after the end of a deflate stream");
    if (size > 0) {
      adler_ = adler32_update(adler_, data, size);
      if (row_bytes_ == 0) {
        tokenize(data, size);
      } else {
        // The window holds the last 32 KiB before each part of the slice, and the part.
        if (window_.empty()) window_.resize(window_size);
        for (std::size_t at = 0; at < size;) {
          const std::size_t part = std::min(size - at, window_size - largest_distance);
          for (std::size_t k = 0; k < part;) {
            const std::size_t w = (seen_ + k) & (window_size - 1);
            const std::size_t piece = std::min(part - k, window_size - w);
            std::memcpy(window_.data() + w, data + at + k, piece);
            k += piece;
          }
          tokenize(data + at, part);
          at += part;
        }
      }
    }
    if (last) finish();
  }

 private:
  // The symbols' loop keeps the tokenizer's state in locals, which the stores of tokens and
  // counts could otherwise alias; members hold it between slices.
  struct tokenizer {
    token* tokens;
    std::size_t count;
    std::uint32_t run;  // bytes equal to the byte a pixel back, not yet in a symbol

    void literal(std::uint8_t b) { tokens[count++] = b; }
    void match(std::uint32_t length) { tokens[count++] = match_token(length); }
    void row_match(std::uint32_t length) {
      tokens[count++] = row_length_token(length);
      tokens[count++] = row_distance_token;
    }
    // Ends the pending run just before `at` in the slice `p`: the bytes of a run too short for
    // a match lie in the slice or, before it, in `history`.
    void end_run(const std::uint8_t* p, std::ptrdiff_t at, const std::uint8_t* history) {
      if (run >= 3) {
        match(run);
      } else {
        for (std::ptrdiff_t k = at - run; k < at; ++k) literal(k >= 0 ? p[k] : history[3 + k]);
      }
      run = 0;
    }
    // As end_run, where the run's bytes are all in the slice (two before `at` at least), with no
    // branch on the run's length, which is short or long about as often in the speckle: two
    // literals are stored, and as many kept as the run has bytes, or a match over the first.
    void end_run_inside(const std::uint8_t* at) {
      const bool long_run = run >= 3;
      tokens[count] = long_run ? match_token(run) : at[run == 2 ? -2 : -1];
      tokens[count + 1] = at[-1];
      count += long_run ? 1 : run;
      run = 0;
    }
  };

  tokenizer load() { return {tokens_.data(), count_, run_}; }
  void store(const tokenizer& t) {
    count_ = t.count;
    run_ = t.run;
  }
  // Writes the block when fewer than `symbols` more would fit.
  void room_for(tokenizer& t, std::size_t symbols) {
    if (t.count + symbols <= tokens_.size()) return;
    store(t);
    write_block(false);
    t = load();
  }

  // One byte at a time, where the byte a pixel back may lie before the slice.
  void step(tokenizer& t, const std::uint8_t* p, std::ptrdiff_t at) {
    room_for(t, 3);
    const std::uint8_t b = p[at];
    if (seen_ + static_cast<std::uint64_t>(at) >= pixel_distance &&
        b == (at >= 3 ? p[at - 3] : history_[at])) {
      if (++t.run == max_match) {
        t.match(t.run);
        t.run = 0;
      }
      return;
    }
    t.end_run(p, at, history_);
    t.literal(b);
  }

  // How many bytes from `at` in the slice `p` of `size` agree with those a row before them,
  // up to a match's longest.
  std::uint32_t row_match_length(const std::uint8_t* p, std::ptrdiff_t at, std::ptrdiff_t size) {
    const std::uint64_t here = seen_ + static_cast<std::uint64_t>(at);
    if (here < row_bytes_) return 0;
    const std::size_t from = static_cast<std::size_t>(here - row_bytes_);
    const auto most = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(size - at, max_match));
    const std::size_t start = from & (window_size - 1);
    std::uint32_t k = 0;
    if (start + most <= window_size) {
      // Eight bytes at a time where the row before does not wrap around the window.
      const std::uint8_t* back = window_.data() + start;
      for (; k + 8 <= most; k += 8)
        if (const std::uint64_t x = load8(p + at + k) ^ load8(back + k); x != 0)
          return k + static_cast<std::uint32_t>(equal_bytes(x));
    }
    while (k < most && p[at + k] == window_[(from + k) & (window_size - 1)]) ++k;
    return k;
  }

  // Bit k set where byte `at` + k of the slice `p` may equal the byte a row before it: where it
  // does, or wherever the mask cannot say (the row before only partly there, or not in the
  // window as one piece).
  std::uint64_t may_repeat_row_before(const std::uint8_t* p, std::ptrdiff_t at) const {
    const std::uint64_t here = seen_ + static_cast<std::uint64_t>(at);
    if (here < row_bytes_) return here + 64 <= row_bytes_ ? 0 : ~std::uint64_t{0};
    const std::size_t start = static_cast<std::size_t>(here - row_bytes_) & (window_size - 1);
    if (start + 64 > window_size) return ~std::uint64_t{0};
    return equal_mask64(p + at, window_.data() + start);
  }

  void tokenize(const std::uint8_t* p, std::size_t n) {
    const auto size = static_cast<std::ptrdiff_t>(n);
    tokenizer t = load();
    std::ptrdiff_t at = 0;
    for (; at < std::min<std::ptrdiff_t>(3, size); ++at) step(t, p, at);
    // 64 bytes at a time: a mask of those equal to the byte a pixel back, then its stretches
    // of ones (the run goes on) and of zeros (literals), each taken whole. The literals are
    // copied 32 at once (most stretches are shorter), then 16 at a time, up to 31 bytes past
    // the stretch: hence the margins at the end of the slice and of the symbols.
    while (at + 64 + 32 <= size) {
      room_for(t, 64 + 4 + 32);
      const std::uint64_t mask = equal_mask64(p + at, p + at - pixel_distance);
      const std::uint64_t above_mask = row_bytes_ > 0 ? may_repeat_row_before(p, at) : 0;
      int pos = 0;
      bool moved = false;
      while (pos < 64) {
        const int ones = std::countr_one(mask >> pos);
        if (ones > 0) {
          std::uint32_t run = t.run + static_cast<std::uint32_t>(ones);
          for (; run >= max_match; run -= max_match) t.match(max_match);
          t.run = run;
          pos += ones;
          if (pos == 64) break;
        }
        t.end_run_inside(p + at + pos);
        // Looked for only where the mask says the match's first bytes agree, or cannot say
        // (they reach past it).
        if (row_bytes_ > 0 &&
            (pos > 64 - static_cast<int>(row_match_least) ||
             ((above_mask >> pos) & row_match_first_bytes) == row_match_first_bytes)) {
          if (const std::uint32_t above = row_match_length(p, at + pos, size);
              above >= row_match_least) {
            t.row_match(above);
            at += pos + static_cast<std::ptrdiff_t>(above);
            moved = true;
            break;
          }
        }
        const int zeros = std::min(std::countr_zero(mask >> pos), 64 - pos);
        const std::uint8_t* from = p + at + pos;
        for (int j = 0; j < 32; ++j) t.tokens[t.count + static_cast<std::size_t>(j)] = from[j];
        for (int k = 32; k < zeros; k += 16)
          for (int j = 0; j < 16; ++j)
            t.tokens[t.count + static_cast<std::size_t>(k + j)] = from[k + j];
        t.count += static_cast<std::size_t>(zeros);
        pos += zeros;
      }
      if (!moved) at += 64;
    }
    // Eight bytes at a time against the eight a pixel back: first how many agree, extending
    // the run; then, from the first that differs, how many differ, each a literal.
    while (at + 8 <= size) {
      room_for(t, 16);
      const int same = equal_bytes(load8(p + at) ^ load8(p + at - 3));
      if (t.run + static_cast<std::uint32_t>(same) >= max_match) {
        at += max_match - t.run;
        t.match(max_match);
        t.run = 0;
        continue;
      }
      t.run += static_cast<std::uint32_t>(same);
      at += same;
      if (same == 8 || at + 8 > size) continue;
      t.end_run(p, at, history_);
      const int differ = differing_bytes(load8(p + at) ^ load8(p + at - 3));
      // All eight stored, `differ` kept: a fixed loop the compiler widens in a few instructions.
      for (int k = 0; k < 8; ++k) t.tokens[t.count + static_cast<std::size_t>(k)] = p[at + k];
      t.count += static_cast<std::size_t>(differ);
      at += differ;
    }
    for (; at < size; ++at) step(t, p, at);
    store(t);
    // The last three bytes of the stream so far, for the next slice's first comparisons.
    if (n >= 3) {
      std::memcpy(history_, p + n - 3, 3);
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        history_[0] = history_[1];
        history_[1] = history_[2];
        history_[2] = p[k];
      }
    }
    seen_ += n;
  }

  void finish() {
    tokenizer t = load();
    room_for(t, 3);
    t.end_run(nullptr, 0, history_);  // a run under 3 bytes lies wholly in the history
    store(t);
    if (count_ > 0) {
      write_block(true);
    } else {
      // An empty final block in the fixed code: its header, then the end-of-block code (7 zero
      // bits).
      put_bits(0b011, 3 + 7);
    }
    // The Adler-32 starts on a byte boundary, most significant byte first.
    if (bit_count_ > 0) put_bits(0, 8 - bit_count_);
    for (int shift = 24; shift >= 0; shift -= 8) put_bits((adler_ >> shift) & 0xff, 8);
    for (std::size_t at = 0; at < used_;) {
      const std::size_t piece = std::min(used_ - at, deflate_piece_size);
      emit_(out_.data() + at, piece);
      at += piece;
    }
    used_ = 0;
    finished_ = true;
  }

  // Whole pieces go out as they fill; what is past the piece moves to the front.
  void pass_on_full_piece() {
    if (used_ < deflate_piece_size) return;
    emit_(out_.data(), deflate_piece_size);
    used_ -= deflate_piece_size;
    std::memmove(out_.data(), out_.data() + deflate_piece_size, used_ + 8);
  }

  // Outside the symbols' loop only (headers, the tail): the loop keeps these in locals.
  void put_bits(std::uint64_t bits, std::uint32_t length) {
    bit_buffer_ |= bits << bit_count_;
    bit_count_ += length;
    while (bit_count_ >= 8) {
      out_[used_++] = static_cast<std::uint8_t>(bit_buffer_);
      bit_buffer_ >>= 8;
      bit_count_ -= 8;
    }
  }

  void write_block(bool final) {
    // The block's symbols counted here, in one loop of known length, rather than as they are
    // found, where the stretches of literals of every length cost a mispredicted branch each.
    // Four tables in turn: a symbol seen again soon would otherwise wait on its own count.
    std::array<std::array<std::uint32_t, token_kinds>, 4> counts{};
    std::size_t k = 0;
    for (; k + 4 <= count_; k += 4) {
      ++counts[0][tokens_[k]];
      ++counts[1][tokens_[k + 1]];
      ++counts[2][tokens_[k + 2]];
      ++counts[3][tokens_[k + 3]];
    }
    for (; k < count_; ++k) ++counts[0][tokens_[k]];
    std::uint32_t totals[token_kinds] = {};
    for (std::size_t i = 0; i < token_kinds; ++i)
      totals[i] = counts[0][i] + counts[1][i] + counts[2][i] + counts[3][i];
    std::uint32_t litlen_counts[litlen_symbols] = {};
    std::uint32_t dist_counts[dist_symbols] = {};
    for (int b = 0; b < 256; ++b) litlen_counts[b] = totals[b];
    litlen_counts[end_of_block] = 1;
    const int row_symbol =
        dist_index(static_cast<std::uint32_t>(std::max<std::size_t>(row_bytes_, 1)));
    for (int len = 3; len <= max_match; ++len) {
      const std::size_t i = length_index[static_cast<std::size_t>(len)];
      litlen_counts[257 + i] += totals[256 + len] + totals[256 + max_match + 1 + len];
      dist_counts[2] += totals[256 + len];  // distance 3's symbol
      dist_counts[row_symbol] += totals[256 + max_match + 1 + len];
    }
    std::uint8_t lengths[litlen_symbols + dist_symbols] = {};
    std::uint8_t* litlen_lengths = lengths;
    huffman_lengths(litlen_counts, litlen_symbols, litlen_longest_code, litlen_lengths);
    std::uint8_t dist_lengths[dist_symbols] = {};
    huffman_lengths(dist_counts, dist_symbols, 15, dist_lengths);
    code litlen_codes[litlen_symbols] = {};
    code dist_codes[dist_symbols] = {};
    canonical_codes(litlen_lengths, litlen_symbols, litlen_codes);
    canonical_codes(dist_lengths, dist_symbols, dist_codes);

    int hlit = litlen_symbols;
    while (hlit > 257 && litlen_lengths[hlit - 1] == 0) --hlit;
    int hdist = dist_symbols;
    while (hdist > 1 && dist_lengths[hdist - 1] == 0) --hdist;
    std::memcpy(lengths + hlit, dist_lengths, static_cast<std::size_t>(hdist));
    write_header(final, lengths, hlit, hdist);

    // Each token's whole pattern and its length: a literal's code; a match's length code and
    // extra bits, and for a match a pixel back the distance's code too; a row back's distance.
    std::uint32_t patterns[token_kinds] = {};
    std::uint8_t pattern_lengths[token_kinds] = {};
    for (int b = 0; b < 256; ++b) {
      patterns[b] = litlen_codes[b].bits;
      pattern_lengths[b] = static_cast<std::uint8_t>(litlen_codes[b].length);
    }
    const code d = dist_codes[2];
    for (int len = 3; len <= max_match; ++len) {
      const int i = length_index[static_cast<std::size_t>(len)];
      const code c = litlen_codes[257 + i];
      const std::uint32_t extra = static_cast<std::uint32_t>(len - length_base[i]);
      const std::uint32_t bits = c.length + length_extra[i];
      patterns[256 + len] = c.bits | extra << c.length | d.bits << bits;
      pattern_lengths[256 + len] = static_cast<std::uint8_t>(bits + d.length);
      patterns[256 + max_match + 1 + len] = c.bits | extra << c.length;
      pattern_lengths[256 + max_match + 1 + len] = static_cast<std::uint8_t>(bits);
    }
    const code r = dist_codes[row_symbol];
    const auto row_extra =
        static_cast<std::uint32_t>(std::max<std::size_t>(row_bytes_, 1) - dist_base[row_symbol]);
    patterns[row_distance_token] = r.bits | row_extra << r.length;
    pattern_lengths[row_distance_token] =
        static_cast<std::uint8_t>(r.length + dist_extra[row_symbol]);

    // Three patterns at a time into the 64-bit buffer, then one store of it: under 8 bits are
    // left over from the last store, and three patterns add at most 3 x pattern_most_bits.
    // The buffer's state in locals: the stores of bytes could alias members.
    static_assert(7 + 3 * pattern_most_bits < 64);
    std::uint64_t buffer = bit_buffer_;
    std::uint32_t bits = bit_count_;
    std::uint8_t* out = out_.data() + used_;
    const token* t = tokens_.data();
    const token* const end = t + count_;
    const auto add = [&](token symbol) {
      buffer |= std::uint64_t{patterns[symbol]} << bits;
      bits += pattern_lengths[symbol];
    };
    const auto store = [&] {
      std::memcpy(out, &buffer, 8);
      out += bits >> 3;
      buffer >>= bits & ~7u;
      bits &= 7;
    };
    while (t < end) {
      const token* const stop =
          t + std::min<std::size_t>(tokens_per_check, static_cast<std::size_t>(end - t));
      for (; t + 3 <= stop; t += 3) {
        add(t[0]);
        add(t[1]);
        add(t[2]);
        store();
      }
      for (; t < stop; ++t) {
        add(*t);
        store();
      }
      used_ = static_cast<std::size_t>(out - out_.data());
      pass_on_full_piece();
      out = out_.data() + used_;
    }
    bit_buffer_ = buffer;
    bit_count_ = bits;
    const code eob = litlen_codes[end_of_block];
    put_bits(eob.bits, eob.length);
    pass_on_full_piece();

    count_ = 0;
  }

  // The block's header: its kind, then the two codes' lengths, run-length coded in the
  // code-length code.
  void write_header(bool final, const std::uint8_t* lengths, int hlit, int hdist) {
    const int total = hlit + hdist;
    std::uint16_t symbols[litlen_symbols + dist_symbols] = {};  // symbol | extra << 5
    int count = 0;
    std::uint32_t counts[codelen_symbols] = {};
    for (int i = 0; i < total;) {
      const std::uint8_t len = lengths[i];
      int repeat = 1;
      while (i + repeat < total && lengths[i + repeat] == len) ++repeat;
      i += repeat;
      if (len == 0) {
        while (repeat >= 11) {
          const int r = std::min(repeat, 138);
          symbols[count++] = static_cast<std::uint16_t>(18 | (r - 11) << 5);
          ++counts[18];
          repeat -= r;
        }
        if (repeat >= 3) {
          symbols[count++] = static_cast<std::uint16_t>(17 | (repeat - 3) << 5);
          ++counts[17];
          repeat = 0;
        }
      } else {
        symbols[count++] = len;
        ++counts[len];
        --repeat;
        while (repeat >= 3) {
          const int r = std::min(repeat, 6);
          symbols[count++] = static_cast<std::uint16_t>(16 | (r - 3) << 5);
          ++counts[16];
          repeat -= r;
        }
      }
      for (; repeat > 0; --repeat) {
        symbols[count++] = len;
        ++counts[len];
      }
    }
    std::uint8_t codelen_lengths[codelen_symbols] = {};
    huffman_lengths(counts, codelen_symbols, 7, codelen_lengths);
    code codelen_codes[codelen_symbols] = {};
    canonical_codes(codelen_lengths, codelen_symbols, codelen_codes);
    int hclen = codelen_symbols;
    while (hclen > 4 && codelen_lengths[codelen_order[hclen - 1]] == 0) --hclen;

    put_bits(final ? 0b101 : 0b100, 3);  // last block or not, then 2: dynamic codes
    put_bits(static_cast<std::uint32_t>(hlit - 257), 5);
    put_bits(static_cast<std::uint32_t>(hdist - 1), 5);
    put_bits(static_cast<std::uint32_t>(hclen - 4), 4);
    for (int k = 0; k < hclen; ++k) put_bits(codelen_lengths[codelen_order[k]], 3);
    static constexpr std::uint32_t extra_bits[3] = {2, 3, 7};
    for (int k = 0; k < count; ++k) {
      const int s = symbols[k] & 31;
      put_bits(codelen_codes[s].bits, codelen_codes[s].length);
      if (s >= 16) put_bits(symbols[k] >> 5, extra_bits[s - 16]);
    }
  }

  byte_sink emit_;
  std::size_t row_bytes_;  // 0: no matches a row back
  std::vector<std::uint8_t> window_;
  std::vector<token> tokens_;
  std::size_t count_ = 0;
  std::uint32_t run_ = 0;
  std::uint8_t history_[3] = {};  // the stream's last three bytes, the oldest first
  std::uint64_t seen_ = 0;        // bytes so far
  std::uint32_t adler_ = 1;
  std::vector<std::uint8_t> out_;
  std::size_t used_ = 0;  // whole bytes in out_
  std::uint64_t bit_buffer_ = 0;
  std::uint32_t bit_count_ = 0;  // under 8 between writes
  bool finished_ = false;
};

}  // namespace

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
#ifdef WORLDGEN_ADLER_AVX2
  if (has_avx2()) return adler32_avx2(adler, data, size);
#endif
  return adler32_portable(adler, data, size);
}

std::unique_ptr<deflater> start_deflate_runs(byte_sink emit, std::size_t row_bytes,
                                             std::size_t block_symbols) {
  return std::make_unique<runs_deflater>(std::move(emit), row_bytes, block_symbols);
}
