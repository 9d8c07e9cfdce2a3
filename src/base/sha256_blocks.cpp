/*
 * Runs the SHA-256 compression over whole 64-byte blocks with the x86 SHA instructions, for one
 * message or two at a time. Padding, lengths and partial blocks are the caller's business. The
 * state goes from plain word order into two registers, through the rounds of each block, and back
 * at the end. Callers must see available() return true before hashing: on other targets it is
 * false and the hash functions abort.
 */
#include "base/sha256_blocks.hpp"

#include <cstdlib>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define TARVEL_SHA_X86 1
#endif

namespace tl::sha256_blocks {

void start(std::uint32_t state[8]) {
  static constexpr std::uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (int i = 0; i < 8; ++i) state[i] = kStart[i];
}

#ifdef TARVEL_SHA_X86

namespace {

bool detect() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaf 7 holds the SHA bit, so a processor whose highest leaf is lower is turned down before it
  // is asked.
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, eax, ebx, ecx, edx);
  const bool ssse3 = (ecx & bit_SSSE3) != 0;
  const bool sse41 = (ecx & bit_SSE4_1) != 0;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  const bool sha = (ebx & bit_SHA) != 0;
  return ssse3 && sse41 && sha;
}

// The alignment is required: words() reads this table with the aligned load, which faults on other
// addresses.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Lets single functions use these instructions while the rest of the file is built for the
// baseline processor.
#define TARVEL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// The instructions keep the eight state words as ABEF and CDGH.
TARVEL_SHA_TARGET inline void load(const std::uint32_t state[8], __m128i& abef, __m128i& cdgh) {
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  // Register names read from the highest lane down, so state[0], a, is the last letter of dcba.
  // 0xB1 swaps neighbouring lanes and 0x1B reverses all four.
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  abef = _mm_alignr_epi8(cdab, efgh, 8);
  cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
}

TARVEL_SHA_TARGET inline void store(std::uint32_t state[8], __m128i abef, __m128i cdgh) {
  // The same two shuffles undo load(), giving back dcba and hgfe.
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Message words 4g..4g+3 of a block: the first four groups from the data (big-endian), the
// rest from the schedule.
TARVEL_SHA_TARGET inline __m128i words(__m128i* w, int g, const std::uint8_t* data) {
  // Reverses the bytes within each 32-bit word and leaves the words in order.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  if (g < 4) {
    w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), swap);
  } else {
    // Word t is the sum of word t-16, sigma0 of t-15, word t-7 and sigma1 of t-2. msg1 gives the
    // first two terms, the shifted pair the third, msg2 the last. For g = 4 the shift picks words
    // 9 to 12, seven before 16 to 19.
    __m128i t = _mm_add_epi32(_mm_sha256msg1_epu32(w[g - 4], w[g - 3]),
                              _mm_alignr_epi8(w[g - 1], w[g - 2], 4));
    w[g] = _mm_sha256msg2_epu32(t, w[g - 1]);
  }
  // The constants go only into the returned sum; w[g] keeps the bare words because later groups
  // derive from them.
  return _mm_add_epi32(w[g], _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
}

}  // namespace

bool available() {
  // Detection runs once, on the first call.
  static const bool has = detect();
  return has;
}

// `data` needs no alignment, and a count of 0 leaves the state as it was.
TARVEL_SHA_TARGET void hash(std::uint32_t state[8], const std::uint8_t* data, std::size_t count) {
  __m128i abef, cdgh;
  load(state, abef, cdgh);
  for (; count > 0; --count, data += 64) {
    // The state before the block, added back after its 64 rounds.
    const __m128i abef0 = abef, cdgh0 = cdgh;
    __m128i w[16];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i m = words(w, g, data);
      // Each instruction does two rounds using the low two lanes of its last operand, and its
      // result is the new ABEF while the old ABEF becomes CDGH. The variables thus trade roles
      // here and are back in place after the next line, for which 0x0E brings down the upper two
      // words.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(m, 0x0E));
    }
    abef = _mm_add_epi32(abef, abef0);
    cdgh = _mm_add_epi32(cdgh, cdgh0);
  }
  store(state, abef, cdgh);
}

// Interleaves two independent messages so that the processor can overlap their rounds. Both must
// supply `count` whole blocks.
TARVEL_SHA_TARGET void hash_two(std::uint32_t a[8], const std::uint8_t* a_data, std::uint32_t b[8],
                                const std::uint8_t* b_data, std::size_t count) {
  __m128i a_abef, a_cdgh, b_abef, b_cdgh;
  load(a, a_abef, a_cdgh);
  load(b, b_abef, b_cdgh);
  for (; count > 0; --count, a_data += 64, b_data += 64) {
    const __m128i a_abef0 = a_abef, a_cdgh0 = a_cdgh, b_abef0 = b_abef, b_cdgh0 = b_cdgh;
    __m128i aw[16], bw[16];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i am = words(aw, g, a_data);
      __m128i bm = words(bw, g, b_data);
      a_cdgh = _mm_sha256rnds2_epu32(a_cdgh, a_abef, am);
      b_cdgh = _mm_sha256rnds2_epu32(b_cdgh, b_abef, bm);
      a_abef = _mm_sha256rnds2_epu32(a_abef, a_cdgh, _mm_shuffle_epi32(am, 0x0E));
      b_abef = _mm_sha256rnds2_epu32(b_abef, b_cdgh, _mm_shuffle_epi32(bm, 0x0E));
    }
    a_abef = _mm_add_epi32(a_abef, a_abef0);
    a_cdgh = _mm_add_epi32(a_cdgh, a_cdgh0);
    b_abef = _mm_add_epi32(b_abef, b_abef0);
    b_cdgh = _mm_add_epi32(b_cdgh, b_cdgh0);
  }
  store(a, a_abef, a_cdgh);
  store(b, b_abef, b_cdgh);
}

#else

bool available() {
  return false;
}
void hash(std::uint32_t*, const std::uint8_t*, std::size_t) {
  // Stops the program rather than return with the state unhashed, which would pass for a digest.
  std::abort();
}
void hash_two(std::uint32_t*, const std::uint8_t*, std::uint32_t*, const std::uint8_t*,
              std::size_t) {
  std::abort();
}

#endif

}  // namespace tl::sha256_blocks
