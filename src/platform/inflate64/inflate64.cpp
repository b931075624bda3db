/*
 * Decompresses a Deflate64 stream held in memory and hands the output to a sink piece by piece.
 * Inflater::run reads block after block: stored blocks are copied, while fixed and dynamic ones
 * build two Huffman tables and share the loop in codes. Bits supplies the input, and out_ holds
 * output not yet handed on together with the history that back-references copy from. Output
 * therefore leaves through keep_window, which holds back a window, until the final flush. A
 * failure ends the run at once, but pieces already given to the sink are not taken back.
 */
#include "platform/inflate64/inflate64.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace veltrane::inflate64 {
namespace {

using Failure = Unexpected<std::string>;
template <class T>
using Result = Expected<T, std::string>;

constexpr int kMaxBits = 15;
// Equals the longest distance the tables can express, 49153 plus 14 extra bits: 49153 + 16383 =
// 65536. A smaller window would drop bytes that a valid reference may still need.
constexpr std::size_t kWindow = 65536;
// Output is handed on in pieces, always keeping a window's worth behind for back-references.
constexpr std::size_t kFlushAt = 4 * kWindow;

Failure fail(std::string message) {
  return unexpected(std::move(message));
}

class Bits {
 public:
  explicit Bits(std::span<const std::byte> input) : input_(input) {}

  // Bits come lowest first: from a byte 0x05, take(1) gives 1 and then take(2) gives 2. Bytes are
  // loaded only as needed, so fewer than 8 bits stay held after a successful call. A count of 0
  // reads nothing and gives 0, which codes without extra bits rely on.
  Result<std::uint32_t> take(int count) {
    std::uint32_t value = buffer_;
    while (held_ < count) {
      if (at_ == input_.size()) return fail("the stream ends early");
      value |= static_cast<std::uint32_t>(input_[at_++]) << held_;
      held_ += 8;
    }
    // Shifting a 32-bit value by 32 is undefined, hence the separate case.
    buffer_ = count == 32 ? 0 : value >> count;
    held_ -= count;
    return count == 32 ? value : value & ((1u << count) - 1);
  }

  // Drops the bits left of the current byte, for a stored block.
  void align() {
    // What is held is at most the rest of one byte, so clearing it skips no whole byte and at_
    // already points at the next one.
    buffer_ = 0;
    held_ = 0;
  }
  // Works on whole bytes and ignores held bits, so align must come first. Too little input gives
  // an empty span and consumes nothing; a count of 0 gives an empty span too, so callers must tell
  // the two apart by size.
  std::span<const std::byte> take_bytes(std::size_t count) {
    if (input_.size() - at_ < count) return {};
    auto bytes = input_.subspan(at_, count);
    at_ += count;
    return bytes;
  }

 private:
  std::span<const std::byte> input_;
  std::size_t at_ = 0;
  std::uint32_t buffer_ = 0;
  int held_ = 0;
};

// A canonical Huffman code by the count of codes of each length and the symbols in code order.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::vector<std::uint16_t> symbol;
};

// Refuses over-subscribed lengths; incomplete codes are allowed, as zlib allows for one-code
// distance trees.
Result<Huffman> build(std::span<const std::uint8_t> lengths) {
  Huffman h;
  h.symbol.resize(lengths.size());
  for (std::uint8_t length : lengths)
    ++h.count[length];
  // left is the number of codes still free at each length; it doubles with every added bit.
  // Lengths {1, 2, 2} give 2 - 1 = 1 and then 2 - 2 = 0, a full code, while three codes of length
  // 1 give -1 and are refused.
  int left = 1;
  for (int length = 1; length <= kMaxBits; ++length) {
    left = 2 * left - h.count[length];
    if (left < 0) return fail("a Huffman code is over-subscribed");
  }
  // offsets[n] is where the symbols of length n start in the symbol list. Filling it in rising
  // symbol order gives the canonical order that decode counts on; symbols of length 0 are unused
  // and left out.
  std::array<std::uint16_t, kMaxBits + 2> offsets{};
  for (int length = 1; length <= kMaxBits; ++length)
    offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + h.count[length]);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) h.symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  return h;
}

// Reads one bit at a time, highest code bit first. first is the lowest code of the current length
// and index the place of its symbol. With lengths {1, 2, 2} and bits 1, 1: at length 1 the code 1
// is past the single code 0, so first becomes 2 and index 1; at length 2 the code is 3, and entry
// 1 + (3 - 2) = 2 is symbol 2.
Result<int> decode(Bits& bits, const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int length = 1; length <= kMaxBits; ++length) {
    VELTRANE_ASSIGN(const std::uint32_t bit, bits.take(1));
    code |= static_cast<int>(bit);
    const int count = h.count[length];
    if (code - count < first) return h.symbol[static_cast<std::size_t>(index + (code - first))];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return fail("a code is not in its Huffman table");
}

// A length is its base plus the extra bits. The last entry, base 3 with 16 extra bits, covers 3 to
// 65538; this is where Deflate64 differs from plain Deflate, whose last code means 258.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                         4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                         10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

class Inflater {
 public:
  Inflater(std::span<const std::byte> input, const Sink& sink) : bits_(input), sink_(sink) {}

  Expected<void, std::string> run() {
    bool last = false;
    while (!last) {
      VELTRANE_ASSIGN(const std::uint32_t final_bit, bits_.take(1));
      last = final_bit == 1;
      VELTRANE_ASSIGN(const std::uint32_t type, bits_.take(2));
      switch (type) {
        case 0:
          VELTRANE_TRY(stored());
          break;
        case 1:
          VELTRANE_TRY(fixed());
          break;
        case 2:
          VELTRANE_TRY(dynamic());
          break;
        default:
          return fail("invalid block type");
      }
    }
    // Nothing can refer back any more, so the withheld window goes out as well. Input after the
    // final block is left unread.
    return flush(out_.size());
  }

 private:
  Expected<void, std::string> flush(std::size_t count) {
    // An empty output never reaches the sink.
    if (count == 0) return {};
    VELTRANE_TRY(sink_(std::span(out_.data(), count)));
    flushed_ += count;
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(count));
    return {};
  }
  // Waiting for four windows before flushing down to one means the erase in flush moves 65536
  // bytes for at least 196608 handed on, instead of shifting the window for every small piece.
  Expected<void, std::string> keep_window() {
    if (out_.size() < kFlushAt) return {};
    return flush(out_.size() - kWindow);
  }

  Expected<void, std::string> stored() {
    bits_.align();
    const auto header = bits_.take_bytes(4);
    if (header.empty()) return fail("the stream ends early");
    const auto length = static_cast<std::uint16_t>(static_cast<unsigned>(header[0]) |
                                                   static_cast<unsigned>(header[1]) << 8);
    const auto check = static_cast<std::uint16_t>(static_cast<unsigned>(header[2]) |
                                                  static_cast<unsigned>(header[3]) << 8);
    // The header holds the length and its complement, low byte first: a length of 5 is 05 00 FA
    // FF.
    if (length != static_cast<std::uint16_t>(~check))
      return fail("a stored block's length is damaged");
    const auto bytes = bits_.take_bytes(length);
    // Comparing sizes rather than testing for empty lets a stored block of length 0 pass.
    if (bytes.size() != length) return fail("the stream ends early");
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return keep_window();
  }

  Expected<void, std::string> codes(const Huffman& lengths, const Huffman& distances) {
    while (true) {
      VELTRANE_ASSIGN(const int symbol, decode(bits_, lengths));
      if (symbol < 256) {
        out_.push_back(static_cast<std::byte>(symbol));
        continue;
      }
      if (symbol == 256) return keep_window();
      const int index = symbol - 257;
      // The fixed code also assigns symbols 286 and 287, which have no table entry; without this
      // check they would index past the end.
      if (index >= static_cast<int>(kLengthBase.size())) return fail("invalid length code");
      VELTRANE_ASSIGN(const std::uint32_t extra, bits_.take(kLengthExtra[index]));
      const std::size_t length = kLengthBase[index] + extra;
      VELTRANE_ASSIGN(const int code, decode(bits_, distances));
      VELTRANE_ASSIGN(const std::uint32_t distance_extra, bits_.take(kDistanceExtra[code]));
      const std::size_t distance = kDistanceBase[code] + distance_extra;
      // A flush leaves a full window, as much as the longest distance, so this fails only for
      // references to before the start of the output.
      if (distance > out_.size()) return fail("a distance reaches before the start");
      // Copies byte by byte because source and target may overlap: distance 1 with length 5
      // repeats the last byte five times, each step reading what the one before wrote.
      for (std::size_t i = 0; i < length; ++i)
        out_.push_back(out_[out_.size() - distance]);
      if (out_.size() >= kFlushAt) VELTRANE_TRY(keep_window());
    }
  }

  Expected<void, std::string> fixed() {
    std::array<std::uint8_t, 288> lengths{};
    for (std::size_t s = 0; s < lengths.size(); ++s)
      lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::array<std::uint8_t, 32> distances{};
    distances.fill(5);
    VELTRANE_ASSIGN(const Huffman length_code, build(lengths));
    VELTRANE_ASSIGN(const Huffman distance_code, build(distances));
    return codes(length_code, distance_code);
  }

  Expected<void, std::string> dynamic() {
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    VELTRANE_ASSIGN(const std::uint32_t nlen, bits_.take(5));
    VELTRANE_ASSIGN(const std::uint32_t ndist, bits_.take(5));
    VELTRANE_ASSIGN(const std::uint32_t ncode, bits_.take(4));
    // The two counts are stored less 257 and 1. Five bits allow up to 288 length codes, but
    // symbols above 285 have no meaning; all 32 distance codes have an entry in the tables.
    const std::size_t literal_count = nlen + 257, distance_count = ndist + 1;
    if (literal_count > 286) return fail("too many length codes");
    std::array<std::uint8_t, 19> code_lengths{};
    for (std::size_t i = 0; i < ncode + 4; ++i) {
      VELTRANE_ASSIGN(const std::uint32_t length, bits_.take(3));
      code_lengths[kOrder[i]] = static_cast<std::uint8_t>(length);
    }
    VELTRANE_ASSIGN(const Huffman code_code, build(code_lengths));
    // Both sets of lengths are read as one run, since a repeat may start in the first and end in
    // the second.
    std::vector<std::uint8_t> lengths(literal_count + distance_count);
    for (std::size_t at = 0; at < lengths.size();) {
      VELTRANE_ASSIGN(const int symbol, decode(bits_, code_code));
      if (symbol < 16) {
        lengths[at++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes
      // 11 to 138 zeros.
      std::uint8_t value = 0;
      std::uint32_t repeat = 0;
      if (symbol == 16) {
        if (at == 0) return fail("a repeat has nothing to repeat");
        value = lengths[at - 1];
        VELTRANE_ASSIGN(repeat, bits_.take(2));
        repeat += 3;
      } else if (symbol == 17) {
        VELTRANE_ASSIGN(repeat, bits_.take(3));
        repeat += 3;
      } else {
        VELTRANE_ASSIGN(repeat, bits_.take(7));
        repeat += 11;
      }
      if (at + repeat > lengths.size()) return fail("code lengths run past their count");
      for (std::uint32_t i = 0; i < repeat; ++i)
        lengths[at++] = value;
    }
    // Symbol 256 is the only regular way out of the loop in codes, so a block without it could end
    // only in an error.
    if (lengths[256] == 0) return fail("no end-of-block code");
    VELTRANE_ASSIGN(const Huffman length_code, build(std::span(lengths).first(literal_count)));
    VELTRANE_ASSIGN(const Huffman distance_code, build(std::span(lengths).subspan(literal_count)));
    return codes(length_code, distance_code);
  }

  Bits bits_;
  const Sink& sink_;
  std::vector<std::byte> out_;
  std::size_t flushed_ = 0;
};

}  // namespace

Expected<void, std::string> inflate(std::span<const std::byte> input, const Sink& sink) {
  Inflater inflater(input, sink);
  return inflater.run();
}

}  // namespace veltrane::inflate64
