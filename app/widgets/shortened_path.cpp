#include "app/widgets/shortened_path.h"

#include "base/text.h"

#include <vector>

namespace palvex {

namespace {

// The offsets where the characters of `text` start, and its size at the end. A byte that starts
// no valid UTF-8 sequence counts as a character of its own.
std::vector<size_t> char_starts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const std::optional<Utf8Char> c = utf8_char_at(text, i);
    i += c ? c->length : 1;
  }
  starts.push_back(text.size());
  return starts;
}

// The most characters of `text`, taken from its start, whose width with `after` stays within
// `room`: the text's prefix ending at one of `starts`. Widths only grow with more characters.
std::string_view longest_start(std::string_view text, const std::vector<size_t>& starts, std::string_view after,
                               float room, const TextWidth& width) {
  size_t lo = 0, hi = starts.size() - 1;  // starts[lo] fits; search for the last that does
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (width(std::string(text.substr(0, starts[mid])) + std::string(after)) <= room) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return text.substr(0, starts[lo]);
}

// As longest_start, from the end of `text`, with `before` in front.
std::string_view longest_end(std::string_view text, const std::vector<size_t>& starts, std::string_view before,
                             float room, const TextWidth& width) {
  size_t lo = 0, hi = starts.size() - 1;  // the end from starts[hi] fits; search for the first that does
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (width(std::string(before) + std::string(text.substr(starts[mid]))) <= room) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return text.substr(starts[hi]);
}

}  // namespace

std::string shortened_path(std::string_view path, float room, const TextWidth& width) {
  if (width(path) <= room) return std::string(path);
  if (width(ELLIPSIS) > room) return {};
  const std::vector<size_t> starts = char_starts(path);

  // The end: whole folders from the last one back, each with the separator before it.
  const size_t last = path.find_last_of('/');
  std::string_view end;
  if (last != std::string_view::npos && last > 0 &&
      width(std::string(ELLIPSIS) + std::string(path.substr(last))) <= room) {
    end = path.substr(last);
    for (size_t at = last; at > 0;) {
      const size_t before = path.find_last_of('/', at - 1);
      if (before == std::string_view::npos || before == 0) break;
      if (width(path.substr(before)) > room / 2) break;
      end = path.substr(before);
      at = before;
    }
  } else {
    // Not even the last folder fits beside "…": half the room for each side's characters.
    end = longest_end(path, starts, ELLIPSIS, room / 2, width);
  }
  const std::string tail = std::string(ELLIPSIS) + std::string(end);
  std::string_view start = longest_start(path, starts, tail, room, width);
  if (start.size() > path.size() - end.size()) start = path.substr(0, path.size() - end.size());
  return std::string(start) + tail;
}

}  // namespace palvex
