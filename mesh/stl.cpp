#include "mesh/stl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "base/file_bytes.h"
#include "base/huge_pages.h"
#include "base/number_text.h"
#include "base/text.h"
#include "mesh/file_io.h"
#include "mesh/float_parse.h"
#include "mesh/text_scan.h"

namespace palvex {

namespace {

uint32_t load_u32_le(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void store_u32_le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Binary STL records decoded one at a time, in file order, into a flat-shaded, checked mesh.
// The result equals TriMesh::from_facets of the records' corners, but is built in one pass
// without the facet list, and the checks of TriMesh::validate are made on the way: the index
// and normal counts hold by construction, so only the triangle cap (before anything is
// allocated) and the first non-finite position remain. `add` is inlined into the loops that
// call it: decoding the records is the whole cost of a large load.
class BinaryDecoder {
 public:
  // Room for n records; n is at most MAX_PICK_TRIANGLES.
  explicit BinaryDecoder(uint32_t n) : verts_(3 * size_t{n}), first_non_finite_(verts_) {
    reserve_on_huge_pages(mesh_.positions, verts_);
    reserve_on_huge_pages(mesh_.normals, verts_);
    reserve_on_huge_pages(mesh_.indices, verts_);
  }

  inline __attribute__((always_inline)) void add(const uint8_t* rec) {
    constexpr uint32_t EXPONENT = 0x7F800000u;  // all ones: infinite or NaN
    const size_t first = mesh_.positions.size();
    P3 c[3];
    for (int k = 0; k < 3; ++k) {
      const uint8_t* q = rec + 12 + 12 * k;
      const uint32_t x = load_u32_le(q), y = load_u32_le(q + 4), z = load_u32_le(q + 8);
      if (((x & EXPONENT) == EXPONENT || (y & EXPONENT) == EXPONENT || (z & EXPONENT) == EXPONENT) &&
          first_non_finite_ == verts_) {
        first_non_finite_ = first + k;
      }
      c[k] = {double(std::bit_cast<float>(x)), double(std::bit_cast<float>(y)), double(std::bit_cast<float>(z))};
    }
    const P3 normal = face_normal(c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) {
      mesh_.positions.push_back(c[k]);
      mesh_.normals.push_back(normal);
      mesh_.indices.push_back(static_cast<uint32_t>(first + k));
    }
  }

  // The mesh of the records added, or the first non-finite position's error.
  Result<TriMesh, MeshError> finish(const std::string& name) && {
    if (first_non_finite_ != verts_) {
      return err(MeshError{MeshError::NonFinitePosition{name, first_non_finite_, mesh_.positions[first_non_finite_]}});
    }
    return std::move(mesh_);
  }

 private:
  TriMesh mesh_;
  size_t verts_;
  size_t first_non_finite_;
};

// The first n records after the header as a flat-shaded, checked mesh; the caller has checked
// that the bytes hold them.
__attribute__((flatten)) Result<TriMesh, MeshError> binary_mesh(std::span<const uint8_t> bytes, uint32_t n,
                                                              const std::string& name) {
  if (n > MAX_PICK_TRIANGLES) return err(MeshError{MeshError::TooManyTriangles{name, n}});
  BinaryDecoder decoder(n);
  const uint8_t* rec = bytes.data() + STL_HEADER_SIZE;
  for (uint32_t t = 0; t < n; ++t, rec += STL_RECORD_SIZE) decoder.add(rec);
  return std::move(decoder).finish(name);
}

// Keywords are read in any case: exporters differ ("SOLID", "Facet Normal").
bool is_keyword(std::string_view word, std::string_view keyword) { return equals_ignore_case(word, keyword); }

bool are_keywords(const std::vector<std::string_view>& words, const std::vector<std::string_view>& keywords) {
  if (words.size() != keywords.size()) return false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!is_keyword(words[i], keywords[i])) return false;
  }
  return true;
}

bool is_ascii_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first word of a line, read as bytes: the line need not be text.
std::string_view first_word_bytes(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && is_ascii_blank(line[i])) ++i;
  size_t j = i;
  while (j < line.size() && !is_ascii_blank(line[j])) ++j;
  return line.substr(i, j - i);
}

// The text attempt's ASCII parser: the facets of every solid in file order, or the text of the
// first error. Exporters write one solid per part into one file, so a solid may follow the
// "endsolid" line; after the last one only white space may follow.
class AsciiReader {
 public:
  explicit AsciiReader(std::span<const uint8_t> bytes) : lines_(bytes) {
    std::string_view first;
    lines_.next(&first);  // the "solid ..." line
  }

  // Reads every facet into `facets`; returns the error text when a solid is malformed.
  std::optional<std::string> read(std::vector<Facet>* facets) {
    for (;;) {
      Line header = next_line();
      if (header.error) return header.error;
      if (header.eof) return "EOF while expecting facet or endsolid.";
      if (is_keyword(words_[0], "endsolid")) {
        Line next = next_line();
        if (next.error) return next.error;
        if (next.eof) return std::nullopt;
        if (!is_keyword(words_[0], "solid")) return "invalid solid header: " + quoted_word_list(words_);
        continue;
      }
      if (words_.size() != 5 || !is_keyword(words_[0], "facet") || !is_keyword(words_[1], "normal")) {
        return "invalid facet header: " + quoted_word_list(words_);
      }
      // The normal is never used: exporters that write "nan" there for a degenerate facet
      // still give finite corners.
      float normal[3];
      if (auto e = numbers(2, normal, Finite::NotRequired)) return e;
      if (auto e = expect({"outer", "loop"})) return e;
      Facet facet;
      for (P3& corner : facet) {
        Line line = next_line();
        if (line.error) return line.error;
        if (line.eof) return "EOF while expecting vertex";
        if (words_.size() != 4 || !is_keyword(words_[0], "vertex")) {
          return "vertex f32 f32 f32, got " + quoted_word_list(words_);
        }
        float v[3];
        if (auto e = numbers(1, v, Finite::Required)) return e;
        corner = {double(v[0]), double(v[1]), double(v[2])};
      }
      if (auto e = expect({"endloop"})) return e;
      if (auto e = expect({"endfacet"})) return e;
      facets->push_back(facet);
    }
  }

 private:
  struct Line {
    bool eof = false;
    std::optional<std::string> error;
  };

  // The next line that has words (left in words_), the end, or a UTF-8 error. A solid's name
  // is not used, so a "solid" or "endsolid" line is taken by its first word alone, text or not.
  Line next_line() {
    std::string_view line;
    for (;;) {
      if (!lines_.next(&line)) return Line{true, std::nullopt};
      if (!is_valid_utf8(line)) {
        const std::string_view first = first_word_bytes(line);
        if (!is_keyword(first, "solid") && !is_keyword(first, "endsolid")) {
          return Line{false, std::string("stream did not contain valid UTF-8")};
        }
        words_.assign(1, first);
        return Line{};
      }
      split_words(line, &words_);
      if (!words_.empty()) return Line{};
    }
  }

  std::optional<std::string> expect(std::vector<std::string_view> expected) {
    Line line = next_line();
    if (line.error) return line.error;
    if (line.eof) return "EOF while expecting " + quoted_word_list(expected);
    if (!are_keywords(words_, expected)) {
      return "expected " + quoted_word_list(expected) + ", got " + quoted_word_list(words_);
    }
    return std::nullopt;
  }

  enum class Finite { Required, NotRequired };

  // words_[first .. first + 2] as f32, refused when not finite and `finite` requires it.
  std::optional<std::string> numbers(size_t first, float out[3], Finite finite) {
    for (int k = 0; k < 3; ++k) {
      auto r = parse_f32(words_[first + k]);
      if (!r.ok()) return std::string(to_string(r.error()));
      const float f = r.value();
      if (!std::isfinite(f) && finite == Finite::Required) {
        return "expected finite f32, got " + plain_number(f) + " which is " + (std::isnan(f) ? "Nan" : "Infinite");
      }
      out[k] = f;
    }
    return std::nullopt;
  }

  LineCursor lines_;
  std::vector<std::string_view> words_;
};

// The first line, up to and including its line feed (all bytes when there is none).
std::string_view first_line(std::span<const uint8_t> bytes) {
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  const void* nl = std::memchr(data, '\n', bytes.size());
  const size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) + 1 : bytes.size();
  return std::string_view(data, len);
}

// "solid", then a blank and the solid's name, or nothing but white space: a nameless solid is
// as common in ASCII files as a named one.
bool first_line_is_ascii(std::span<const uint8_t> bytes) {
  const std::string_view first = first_line(bytes);
  if (!is_valid_utf8(first)) return false;
  if (first.starts_with("solid ")) return true;
  std::vector<std::string_view> words;
  split_words(first, &words);
  return words.size() == 1 && words[0] == "solid";
}

// A text file in all but its first line: "solid" in any case and a name that need not be text,
// followed by a line of text whose first word is "facet" or "endsolid" in any case. Binary
// headers that begin with "solid" are not followed by such a line, so they keep their road.
bool ascii_after_solid_line(std::span<const uint8_t> bytes) {
  const std::string_view start(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 5));
  if (!is_keyword(start, "solid")) return false;
  if (first_word_bytes(first_line(bytes)) != start) return false;  // "solid" and a blank, or the end of the line
  LineCursor lines(bytes);
  std::string_view line;
  lines.next(&line);
  std::vector<std::string_view> words;
  while (lines.next(&line)) {
    if (!is_valid_utf8(line)) return false;
    split_words(line, &words);
    if (!words.empty()) return is_keyword(words[0], "facet") || is_keyword(words[0], "endsolid");
  }
  return false;
}

}  // namespace

Result<TriMesh, MeshError> parse_stl(std::span<const uint8_t> bytes, const std::string& name) {
  const size_t size = bytes.size();
  const bool ascii_body = size >= 5 && ascii_after_solid_line(bytes);
  const bool text_tried = size >= 5 && (std::memcmp(bytes.data(), "solid", 5) == 0 || ascii_body);
  std::string text_failure;
  if (text_tried) {
    if (ascii_body || first_line_is_ascii(bytes)) {
      std::vector<Facet> facets;
      if (auto e = AsciiReader(bytes).read(&facets)) {
        text_failure = *e;
      } else if (!facets.empty()) {
        return TriMesh::from_facets(facets, name);
      } else {
        text_failure = "no facets";
      }
    } else {
      // The reader's binary parser trusts the count and ignores bytes past the last record.
      if (size < STL_HEADER_SIZE) {
        text_failure = "failed to fill whole buffer";
      } else {
        const uint32_t n = load_u32_le(bytes.data() + 80);
        if (n == 0) {
          text_failure = "no facets";
        } else if (STL_HEADER_SIZE + STL_RECORD_SIZE * uint64_t{n} > size) {
          text_failure = "failed to fill whole buffer";
        } else {
          return binary_mesh(bytes, n, name);
        }
      }
    }
  }

  std::string binary_failure;
  if (size < STL_HEADER_SIZE) {
    binary_failure = std::to_string(size) + " bytes is shorter than the " + std::to_string(STL_HEADER_SIZE) +
                     "-byte header";
  } else {
    const uint32_t n = load_u32_le(bytes.data() + 80);
    const uint64_t expected = STL_HEADER_SIZE + STL_RECORD_SIZE * uint64_t{n};
    if (expected != size) {
      binary_failure = "header says " + std::to_string(n) + " facets (" + std::to_string(expected) +
                       " bytes) but the file is " + std::to_string(size) + " bytes";
    } else {
      return binary_mesh(bytes, n, name);
    }
  }

  if (text_tried) {
    return err(MeshError{MeshError::Parse{
        name, "not ASCII STL (" + text_failure + ") and not binary STL (" + binary_failure + ")"}});
  }
  return err(MeshError{MeshError::Parse{name, "not binary STL (" + binary_failure + ")"}});
}

struct PlainBinaryStlReader::State {
  static constexpr uint64_t PRIME = Fnv1a64::PRIME;
  uint32_t n = 0;
  uint64_t fed = 0;  // bytes fed so far
  uint32_t records = 0;  // records decoded (or, without a decoder, passed) so far
  uint64_t h = Fnv1a64::OFFSET_BASIS;  // of the bytes fed, less the carry
  std::optional<BinaryDecoder> decoder;  // none above the triangle cap
  uint8_t carry[STL_RECORD_SIZE];  // the start of a record split between pieces
  size_t carry_len = 0;

  // FNV-1a 64 beside the decode: the byte chain is latency-bound, so the decode's work runs
  // beside it for free.
  inline __attribute__((always_inline)) void record(const uint8_t* rec) {
    for (size_t i = 0; i < STL_RECORD_SIZE; ++i) h = (h ^ rec[i]) * PRIME;
    if (decoder) decoder->add(rec);
    ++records;
  }
};

PlainBinaryStlReader::PlainBinaryStlReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
PlainBinaryStlReader::PlainBinaryStlReader(PlainBinaryStlReader&&) noexcept = default;
PlainBinaryStlReader& PlainBinaryStlReader::operator=(PlainBinaryStlReader&&) noexcept = default;
PlainBinaryStlReader::~PlainBinaryStlReader() = default;

std::optional<PlainBinaryStlReader> PlainBinaryStlReader::begin(std::span<const uint8_t> head, uint64_t size) {
  // ascii_after_solid_line needs no more than the header to refuse a file that does not begin
  // with "solid" in any case; one that does is left to the reading of the whole file.
  if (size < STL_HEADER_SIZE || head.size() < STL_HEADER_SIZE ||
      is_keyword(std::string_view(reinterpret_cast<const char*>(head.data()), 5), "solid")) {
    return std::nullopt;
  }
  return counted(head, size);
}

std::optional<PlainBinaryStlReader> PlainBinaryStlReader::counted(std::span<const uint8_t> head, uint64_t size) {
  const uint32_t n = load_u32_le(head.data() + 80);
  if (STL_HEADER_SIZE + STL_RECORD_SIZE * uint64_t{n} != size) return std::nullopt;
  auto state = std::make_unique<State>();
  state->n = n;
  if (n <= MAX_PICK_TRIANGLES) state->decoder.emplace(n);
  return PlainBinaryStlReader(std::move(state));
}

__attribute__((flatten)) void PlainBinaryStlReader::feed(std::span<const uint8_t> piece) {
  State& s = *state_;
  const uint8_t* at = piece.data();
  const uint8_t* const end = at + piece.size();
  s.fed += piece.size();
  for (; at != end && s.fed - static_cast<uint64_t>(end - at) < STL_HEADER_SIZE; ++at) {
    s.h = (s.h ^ *at) * State::PRIME;
  }
  if (s.carry_len > 0) {
    const size_t take = std::min<size_t>(STL_RECORD_SIZE - s.carry_len, static_cast<size_t>(end - at));
    std::memcpy(s.carry + s.carry_len, at, take);
    s.carry_len += take;
    at += take;
    if (s.carry_len < STL_RECORD_SIZE) return;
    s.carry_len = 0;
    s.record(s.carry);
  }
  for (; end - at >= static_cast<ptrdiff_t>(STL_RECORD_SIZE) && s.records < s.n; at += STL_RECORD_SIZE) s.record(at);
  if (s.records < s.n) {
    s.carry_len = static_cast<size_t>(end - at);
    std::memcpy(s.carry, at, s.carry_len);
    return;
  }
  // Bytes past the last record (a file that grew while read) are hashed, not decoded.
  for (; at != end; ++at) s.h = (s.h ^ *at) * State::PRIME;
}

uint64_t PlainBinaryStlReader::hash() const {
  uint64_t h = state_->h;
  for (size_t i = 0; i < state_->carry_len; ++i) h = (h ^ state_->carry[i]) * State::PRIME;
  return h;
}

__attribute__((flatten)) std::optional<bool> PlainBinaryStlReader::check(
    uint64_t expected, const std::function<bool(uint64_t offset, std::span<uint8_t> into)>& read) {
  State& s = *state_;
  constexpr uint64_t INVERSE = Fnv1a64::PRIME_INVERSE;
  const uint64_t size = STL_HEADER_SIZE + STL_RECORD_SIZE * uint64_t{s.n};
  // The front half's records, and as many at the back; an odd count leaves one more at the back.
  const uint32_t half = s.n / 2;
  constexpr uint32_t PIECE_RECORDS = 1310;  // about 64 KiB from each end at a time
  std::vector<uint8_t> front(STL_RECORD_SIZE * PIECE_RECORDS), back(STL_RECORD_SIZE * PIECE_RECORDS);
  uint64_t f = Fnv1a64::OFFSET_BASIS, g = expected;
  if (!read(0, std::span<uint8_t>(front.data(), STL_HEADER_SIZE))) return std::nullopt;
  for (size_t i = 0; i < STL_HEADER_SIZE; ++i) f = (f ^ front[i]) * State::PRIME;
  uint64_t back_end = size;
  if (s.n % 2 != 0) {
    back_end -= STL_RECORD_SIZE;
    if (!read(back_end, std::span<uint8_t>(back.data(), STL_RECORD_SIZE))) return std::nullopt;
    for (size_t i = STL_RECORD_SIZE; i-- > 0;) g = (g * INVERSE) ^ back[i];
  }
  for (uint32_t done = 0; done < half;) {
    const uint32_t k = std::min(PIECE_RECORDS, half - done);
    const size_t bytes = STL_RECORD_SIZE * size_t{k};
    if (!read(STL_HEADER_SIZE + STL_RECORD_SIZE * uint64_t{done}, std::span<uint8_t>(front.data(), bytes)) ||
        !read(back_end - STL_RECORD_SIZE * uint64_t{done + k}, std::span<uint8_t>(back.data(), bytes))) {
      return std::nullopt;
    }
    // Front record r beside back record k − 1 − r walked from its last byte: the two chains
    // share nothing, so the processor runs them side by side, and the decode beside both.
    for (uint32_t r = 0; r < k; ++r) {
      const uint8_t* fr = front.data() + STL_RECORD_SIZE * r;
      const uint8_t* br = back.data() + STL_RECORD_SIZE * (k - 1 - r);
      for (size_t i = 0; i < STL_RECORD_SIZE; ++i) {
        f = (f ^ fr[i]) * State::PRIME;
        g = (g * INVERSE) ^ br[STL_RECORD_SIZE - 1 - i];
      }
      if (s.decoder) s.decoder->add(fr);
    }
    done += k;
  }
  // The back half decoded in file order, after the front one.
  if (s.decoder) {
    for (uint32_t at = half; at < s.n;) {
      const uint32_t k = std::min(PIECE_RECORDS, s.n - at);
      if (!read(STL_HEADER_SIZE + STL_RECORD_SIZE * uint64_t{at}, std::span<uint8_t>(front.data(), STL_RECORD_SIZE * size_t{k}))) {
        return std::nullopt;
      }
      for (uint32_t r = 0; r < k; ++r) s.decoder->add(front.data() + STL_RECORD_SIZE * r);
      at += k;
    }
  }
  s.records = s.n;
  s.fed = size;
  return f == g;
}

std::optional<Result<TriMesh, MeshError>> PlainBinaryStlReader::finish(const std::string& name) && {
  State& s = *state_;
  if (s.fed != STL_HEADER_SIZE + STL_RECORD_SIZE * uint64_t{s.n}) return std::nullopt;
  if (!s.decoder) return Result<TriMesh, MeshError>(err(MeshError{MeshError::TooManyTriangles{name, s.n}}));
  return std::move(*s.decoder).finish(name);
}

std::optional<Result<TriMesh, MeshError>> parse_plain_binary_stl_hashing(std::span<const uint8_t> bytes,
                                                                        const std::string& name,
                                                                        uint64_t* fnv1a64) {
  if (bytes.size() < STL_HEADER_SIZE || std::memcmp(bytes.data(), "solid", 5) == 0 || ascii_after_solid_line(bytes)) {
    return std::nullopt;
  }
  std::optional<PlainBinaryStlReader> reader = PlainBinaryStlReader::counted(bytes, bytes.size());
  if (!reader) return std::nullopt;
  reader->feed(bytes);
  *fnv1a64 = reader->hash();
  return std::move(*reader).finish(name);
}

Result<TriMesh, MeshError> load_stl_mesh(const std::filesystem::path& path) {
  auto input = read_mesh_input(path);
  if (!input.ok()) return err(MeshError{MeshError::Io{path_display(path), std::move(input.error())}});
  if (TriMesh* mesh = std::get_if<TriMesh>(&input.value())) return std::move(*mesh);
  return parse_stl(std::get<ByteBuffer>(input.value()), path_display(path));
}

bool write_binary_stl_pieces(const TriMesh& mesh, const std::function<bool(std::span<const uint8_t>)>& put) {
  const size_t n = mesh.triangle_count();
  // Records in pieces small enough to stay in the cache between being made and being written.
  constexpr size_t PIECE_RECORDS = 4096;
  std::vector<uint8_t> piece(STL_HEADER_SIZE + STL_RECORD_SIZE * std::min(n, PIECE_RECORDS));
  store_u32_le(piece.data() + 80, static_cast<uint32_t>(n));
  size_t used = STL_HEADER_SIZE;
  for (size_t t = 0; t < n; ++t) {
    if (used + STL_RECORD_SIZE > piece.size()) {
      if (!put(std::span<const uint8_t>(piece.data(), used))) return false;
      used = 0;
    }
    uint8_t* rec = piece.data() + used;
    const auto [a, b, c] = mesh.triangle(t);
    const P3 normal = face_normal(a, b, c);
    const float values[12] = {stl_float(normal[0]), stl_float(normal[1]), stl_float(normal[2]),
                              stl_float(a[0]),      stl_float(a[1]),      stl_float(a[2]),
                              stl_float(b[0]),      stl_float(b[1]),      stl_float(b[2]),
                              stl_float(c[0]),      stl_float(c[1]),      stl_float(c[2])};
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(rec, values, sizeof values);
    } else {
      for (int v = 0; v < 12; ++v) store_u32_le(rec + 4 * v, std::bit_cast<uint32_t>(values[v]));
    }
    rec[48] = rec[49] = 0;  // the attribute word
    used += STL_RECORD_SIZE;
  }
  return put(std::span<const uint8_t>(piece.data(), used));
}

// The float passes through memory: where GCC 12 vectorises the round trip double → float →
// double of two coordinates together (at -O2 as well as -O3, depending on the loop around it),
// it drops the round trip and leaves both coordinates unrounded.
double stl_read_back(double c) {
  volatile float f = stl_float(c);
  return f;
}

std::vector<P3> stl_points(const std::vector<P3>& positions, const WeldedPositions& welded) {
  std::vector<P3> out;
  reserve_on_huge_pages(out, welded.first.size());
  for (const uint32_t i : welded.first) {
    const P3& p = positions[i];
    out.push_back({stl_read_back(p[0]), stl_read_back(p[1]), stl_read_back(p[2])});
  }
  return out;
}

size_t stl_distinct_corners(const TriMesh& mesh, size_t enough) {
  std::vector<std::array<float, 3>> seen;
  seen.reserve(enough);
  for (size_t k = 0; k < mesh.indices.size() && seen.size() < enough; ++k) {
    const P3& p = mesh.positions[mesh.indices[k]];
    const std::array<float, 3> corner{stl_float(p[0]), stl_float(p[1]), stl_float(p[2])};
    if (std::find(seen.begin(), seen.end(), corner) == seen.end()) seen.push_back(corner);
  }
  return seen.size();
}

StlSurface stl_surface(const TriMesh& mesh, double least_doubled_area, double enough_volume) {
  struct Face {
    P3 centre;
    P3 cross;  // (b − a) × (c − a)
    double doubled_area = 0.0;
  };
  const auto face = [&](size_t t) {
    const size_t base = 3 * t;
    P3 c[3];
    for (int k = 0; k < 3; ++k) {
      const P3& p = mesh.positions[mesh.indices[base + k]];
      c[k] = {stl_read_back(p[0]), stl_read_back(p[1]), stl_read_back(p[2])};
    }
    Face f;
    const P3 u{c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
    const P3 v{c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
    f.cross = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    f.doubled_area = std::sqrt(f.cross[0] * f.cross[0] + f.cross[1] * f.cross[1] + f.cross[2] * f.cross[2]);
    for (int k = 0; k < 3; ++k) f.centre[k] = (c[0][k] + c[1][k] + c[2][k]) / 3;
    return f;
  };
  const size_t n = mesh.triangle_count();
  StlSurface out;
  P3 weighted{0.0, 0.0, 0.0};
  for (size_t t = 0; t < n; ++t) {
    const Face f = face(t);
    if (!(f.doubled_area >= least_doubled_area)) continue;
    out.area += 0.5 * f.doubled_area;
    for (int k = 0; k < 3; ++k) weighted[k] += 0.5 * f.doubled_area * f.centre[k];
  }
  if (!(out.area > 0.0)) return out;
  const P3 centre{weighted[0] / out.area, weighted[1] / out.area, weighted[2] / out.area};
  // The second pass works the faces out again rather than keeping them: no memory per triangle.
  for (size_t t = 0; t < n && out.volume < enough_volume; ++t) {
    const Face f = face(t);
    if (!(f.doubled_area >= least_doubled_area)) continue;
    const double d = (f.centre[0] - centre[0]) * f.cross[0] + (f.centre[1] - centre[1]) * f.cross[1] +
                     (f.centre[2] - centre[2]) * f.cross[2];
    out.volume += std::abs(d) / 6;
  }
  return out;
}

std::vector<uint8_t> write_binary_stl(const TriMesh& mesh) {
  std::vector<uint8_t> out;
  reserve_on_huge_pages(out, STL_HEADER_SIZE + STL_RECORD_SIZE * mesh.triangle_count());
  write_binary_stl_pieces(mesh, [&out](std::span<const uint8_t> piece) {
    out.insert(out.end(), piece.begin(), piece.end());
    return true;
  });
  return out;
}

}  // namespace palvex
