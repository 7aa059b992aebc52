// The block cleaner: the cleaning rules of the plain loop (plainclean.cpp)
// on the stream's block in place, with SSE2 kernels (sse2.h) for the
// stretches of text, of run bytes and of 'A', the line wrap and the marker
// test. Every shortcut does exactly what the byte-by-byte rules do for each
// byte it passes over; the unit tests hold it against the plain loop and a
// model of the rules on random input, with and without SSSE3's shuffle.
#include "cleaner/sse2.h"

#ifdef DROMBIX_SSE2

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cleaner/cleaner.h"
#include "cleaner/markers.h"
#include "machinery/fasttext.h"

namespace drombix {

namespace clean {
namespace {

// An 'A' at p can have a marker in its look-ahead only if an "AOL" starts
// at p + kAolReach or before.
constexpr std::size_t kAolReach = kLook - kAolLen;
// Text is taken in two words, of 64 and 32 bytes: a stretch of text never
// exceeds the 91 characters that make a line wrap.
constexpr std::size_t kWord = 64;
constexpr std::size_t kWord2 = 32;
static_assert(kWord + kWord2 > kWrapAt, "two words cover every stretch of text");
static_assert(kWord + kWord2 <= ByteStream::kSlack, "the scans may read that far past the block");
// Finished lines are gathered, each with its CR LF, in the writer's own
// buffer, and the line being built sits right behind them, so a line end
// adds two bytes and copies nothing. Every kBatch bytes they are committed
// to the writer: a writer call per line costs more than the cleaning of
// a short line does, and a batch of our own would be copied once more into
// the writer's buffer.
constexpr std::size_t kBatch = 64 * 1024;
// Room behind the batch for the line being built: 127 characters, its CR LF,
// and the whole words that may be stored past the text.
constexpr std::size_t kBatchRoom = 512;
static_assert(kBatch + kBatchRoom <= FastText::kMaxRoom, "the writer has room for a batch");

struct Cleaning {
    Cleaning(TextWriter& w, bool shuffle) : out(w), line(out.space(kBatch + kBatchRoom)), ssse3(shuffle) {}

    FastText out;
    std::size_t done = 0;  // bytes of finished lines not yet committed
    char* line;            // the line being built, behind them
    std::size_t j = 0;     // characters in the line
    unsigned n = 1;        // space flag: a run byte stores a space only while it is 1
    bool ssse3;            // the processor has SSSE3's byte shuffle
};

// Hands the finished lines to the writer; the line being built moves only
// when the writer's room goes on in another buffer.
void flush(Cleaning& st) {
    if (st.done == 0) return;
    st.out.commit(st.done);
    st.done = 0;
    char* room = st.out.space(kBatch + kBatchRoom);
    if (room != st.line) std::memmove(room, st.line, st.j);
    st.line = room;
}

// Ends the line after its first k characters with CR LF.
void finishline(Cleaning& st, std::size_t k) {
    st.line[k] = '\r';
    st.line[k + 1] = '\n';
    st.done += k + 2;
    st.line += k + 2;
}

void lineend(Cleaning& st) {
    if (st.j == 0) return;
    finishline(st, st.j);
    st.j = 0;
    if (st.done >= kBatch) flush(st);
}

// Splits at the last space, which is dropped, and carries the rest forward;
// a line without a space is written whole. The space is looked for only
// here, from the end: wraps are rare next to the bytes stored, and the
// space is mostly a word away.
void wrap(Cleaning& st) {
    char* line = st.line;
    const std::size_t k = lastspace(line, st.j);
    if (k == 0) {
        // A byte stored after 'A' iterations filled the line to its bound
        // makes it one too long: that character begins the next line.
        const std::size_t whole = std::min(st.j, kMaxLine);
        const std::size_t rest = st.j - whole;
        std::memmove(line + whole + 2, line + whole, rest);
        finishline(st, whole);
        st.j = rest;
    } else {
        // The rest moves one byte on, behind the CR LF that replaces the space.
        const std::size_t rest = st.j - k;
        moveup(line + k, rest);
        finishline(st, k - 1);
        st.j = rest;
    }
    if (st.done >= kBatch) flush(st);
}

// Text and run bytes one at a time, with the wrap test after each; for the
// chunks in which the line wraps.
void plainbytes(Cleaning& st, const Byte* p, std::size_t m) {
    for (std::size_t i = 0; i < m; ++i) {
        const Byte c = p[i];
        if (kKinds.kind[c] == kText) {
            st.line[st.j++] = static_cast<char>(c);
            st.n = 1;
        } else {
            if (st.n == 1) st.line[st.j++] = ' ';
            st.n = 0;
        }
        if (st.j > kWrapAt) wrap(st);
    }
}

// Bit `lim` alone (none when lim >= 64), without a branch.
inline std::uint64_t limitbit(std::size_t lim) {
    return (std::uint64_t{1} << (lim & 63)) & (0 - static_cast<std::uint64_t>(lim < 64));
}

// Takes the text and run bytes at the front of the 16 at p (of which avail
// are in the block) with the line holding at most 90 characters; returns
// how many, 0 when p holds another kind. With a bit per byte, a run byte is
// stored, as a space, where the byte before it is text (or the flag is 1
// for the first), every text byte is stored, and the flag ends as the last
// byte was text or not, with no branch per byte: binary records mix the
// kinds at random, and a branch per byte would be mispredicted on most.
std::size_t chunk(Cleaning& st, const Byte* p, std::size_t avail) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i textv = istext(x);
    const __m128i stopv = isstop(x);
    const unsigned limit = avail < kChunk ? 1u << avail : 0;
    const auto m = static_cast<unsigned>(
        __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(stopv)) | limit | 0x10000u));
    if (m == 0) return 0;
    const unsigned valid = (1u << m) - 1;
    const unsigned text = static_cast<unsigned>(_mm_movemask_epi8(textv)) & valid;
    const unsigned keep = (text | text << 1 | st.n) & valid;
    const __m128i o = _mm_or_si128(_mm_and_si128(textv, x), _mm_andnot_si128(textv, _mm_set1_epi8(' ')));
    char* dst = st.line + st.j;
    const unsigned count = bitcount16(keep);
    if (st.j + count > kWrapAt) {
        // The line wraps after the byte that stores its 91st character: the
        // chunk is taken up to that byte, and the rest is left for the next.
        const unsigned r = static_cast<unsigned>(kWrapAt - st.j);
        const unsigned lo = keep & 0xFF, inlo = kBits.count[lo];
        const unsigned q = r < inlo ? kGathers.index[lo][r] : 8u + kGathers.index[keep >> 8][r - inlo];
        const unsigned upto = (2u << q) - 1;
        const unsigned kept = keep & upto;
        if (kept == upto) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), o);
        } else if (st.ssse3) {
            gathershuffle(dst, o, kept);
        } else {
            gatherloop(dst, o, kept);
        }
        st.j = kWrapAt + 1;
        st.n = text >> q & 1;
        wrap(st);
        return q + 1;
    }
    if (keep == valid) {
        // Nothing dropped (text, or single run bytes after text such as the
        // CR of a CR LF): the chunk as it is.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), o);
    } else if (st.ssse3) {
        gathershuffle(dst, o, keep);
    } else {
        gatherloop(dst, o, keep);
    }
    st.j += count;
    st.n = text >> (m - 1) & 1;
    return m;
}

// The number of leading 'A' bytes in p[0..n). May read 15 bytes past n.

// Stores the stretch of text at p, at most `room` bytes and at most `avail`
// (the bytes left in the block), in the line; returns its length. Both
// words are always scanned and the stretch's end comes out of the bit
// masks, so no branch depends on the text.
std::size_t copytext(Cleaning& st, const Byte* p, std::size_t room, std::size_t avail) {
    const std::size_t lim = std::min(room, avail);
    char* dst = st.line + st.j;
    const std::uint64_t st0 = textstops(p, dst, kWord) | limitbit(lim);
    const std::uint64_t st1 = textstops(p + kWord, dst + kWord, kWord2) | limitbit(lim - std::min(lim, kWord));
    // The second word counts only when the first has no stop; a mask, as
    // the compiler made a branch of a condition here and it mispredicted in
    // a third of the stretches.
    const std::uint64_t second = 0 - static_cast<std::uint64_t>(st0 == 0);
    return (kWord & second) + lowbit(st0 | (st1 & second));
}

// The marker test on the block for an 'A' at p, whose look-ahead is
// p[0..avail) or shorter: the skip length, or 0. The places of "AOL" come
// from a bit mask, since a marker can start only there; each place is
// tested for the markers before the best one found so far.
std::size_t blockmarker(const Byte* p, std::size_t avail) {
    const std::size_t len = looklen(p, avail);
    if (len < 4) return 0;
    // The places with room for the shortest marker.
    std::uint64_t places = aolplaces(p) & ((std::uint64_t{1} << (len - 3)) - 1);
    std::size_t best = 0;           // the skip of the best marker found
    std::size_t rank = kMarkerCount;  // its place in the table
    for (; places != 0 && rank > 0; places &= places - 1) {
        const std::size_t at = lowbit(places);
        const Byte* q = p + at;
        const std::size_t room = len - at;
        for (std::size_t m = 0; m < rank; ++m) {
            const std::string_view text = kMarkers[m].text;
            if (text.size() <= room && std::memcmp(q, text.data(), text.size()) == 0) {
                best = kMarkers[m].skip;
                rank = m;
                break;
            }
        }
    }
    return best;
}

// The loop over the blocks of `in`; leaves the unfinished line in st.
void cleanblocks(ByteStream& in, Cleaning& st) {
    for (;;) {
        const std::size_t avail = in.fill(kLook);
        if (avail == 0) {
            // The iteration that reads the end-of-file value: a run byte, then
            // the wrap test. A read error ends the loop without it.
            if (in.getc() == ByteStream::kEof && in.error()) return;
            if (st.n == 1) st.line[st.j++] = ' ';
            st.n = 0;
            if (st.j > kWrapAt) wrap(st);
            return;
        }
        const Byte* const start = in.peek();
        const Byte* const end = start + avail;
        // An 'A' from `safe` on may have a look-ahead that runs past the
        // block; unless the file ends in the block, it waits for the next one.
        const Byte* const safe = avail > kLook ? end - (kLook - 1) : end;
        // The next "AOL" at or after p, found at the first 'A' and again once
        // p has passed it.
        const Byte* aol = start;
        bool aolknown = false;
        const Byte* p = start;
        std::int64_t skipto = -1;
        while (p < end) {
            const Byte c = *p;
            const Byte kind = kKinds.kind[c];
            if (kind == kText) {
                if (st.j > kWrapAt) {
                    // A line made long by 'A' iterations.
                    plainbytes(st, p, 1);
                    ++p;
                    continue;
                }
                // Only the byte that makes the line 91 long can wrap it.
                const std::size_t k = copytext(st, p, kWrapAt + 1 - st.j, static_cast<std::size_t>(end - p));
                st.j += k;
                p += k;
                st.n = 1;
                if (st.j > kWrapAt) {
                    wrap(st);
                    continue;
                }
                // Most text lines end with CR LF: the CR, a run byte, stores a
                // space and clears the flag; a wrap it causes splits at that
                // space; the LF ends the line.
                if (p + 1 < end && p[0] == '\r' && p[1] == '\n') {
                    st.line[st.j++] = ' ';
                    st.n = 0;
                    if (st.j > kWrapAt) wrap(st);
                    lineend(st);
                    p += 2;
                }
                continue;
            }
            if (kind == kRun) {
                if (st.j > kWrapAt) {
                    plainbytes(st, p, 1);
                    ++p;
                } else if (st.n == 0) {
                    // With the flag at 0 and no wrap due, a run byte does nothing.
                    p += runspan(p, static_cast<std::size_t>(end - p));
                } else {
                    // Text and run bytes mixed, as in binary records, chunk
                    // by chunk up to a byte of another kind.
                    std::size_t m;
                    do {
                        m = chunk(st, p, static_cast<std::size_t>(end - p));
                        p += m;
                    } while (m != 0 && p < end && st.j <= kWrapAt);
                }
                continue;
            }
            if (kind == kEnd) {
                lineend(st);
                ++p;
                continue;
            }
            if (kind == kBack) {
                st.line[st.j++] = static_cast<char>(c);
                ++p;
                if (st.j > kWrapAt) wrap(st);
                continue;
            }
            // An 'A'; no wrap test follows it.
            if (p >= safe) break;
            if (!aolknown || aol < p) {
                aol = findaol(p, end);
                aolknown = true;
            }
            if (aol > p + kAolReach) {
                // No 'A' before aol - 46 has a marker in its look-ahead:
                // store the run of them at once.
                const Byte* stop = std::min(aol - kAolReach, safe);
                std::size_t k = aspan(p, static_cast<std::size_t>(stop - p));
                while (k > 0) {
                    if (st.j >= kMaxLine) wrap(st);
                    const std::size_t m = std::min(k, kMaxLine - st.j);
                    std::memset(st.line + st.j, 'A', m);
                    st.j += m;
                    p += m;
                    k -= m;
                }
                continue;
            }
            if (st.j >= kMaxLine) wrap(st);
            const std::size_t skip = blockmarker(p, static_cast<std::size_t>(end - p));
            if (skip == 0) {
                st.line[st.j++] = 'A';
                ++p;
                continue;
            }
            st.line[st.j++] = ' ';
            if (skip <= static_cast<std::size_t>(end - p)) {
                p += skip;
                continue;
            }
            // The skip leaves the block (or the file): reposition.
            skipto = in.tell() + (p - start) + static_cast<std::int64_t>(skip);
            p = end;
        }
        in.advance(static_cast<std::size_t>(p - start));
        if (skipto >= 0) in.seek(skipto);
        if (in.error()) return;
    }
}

}  // namespace
}  // namespace clean

void cleanblocks(ByteStream& in, TextWriter& out, LineBuf& s, bool shuffle) {
    clean::Cleaning st(out, shuffle);
    clean::cleanblocks(in, st);
    // The unfinished line stays behind the committed bytes, unwritten.
    st.out.commit(st.done);
    // `s` ends as the byte-by-byte filter leaves it: the unfinished line,
    // then zero bytes.
    const std::size_t j = std::min(st.j, sizeof s.s - 1);
    std::memcpy(s.s, st.line, j);
    std::memset(s.s + j, 0, sizeof s.s - j);
}

}  // namespace drombix

#endif  // DROMBIX_SSE2
