// Just enough JSON for what the tests read back from other programs and from the FK sample
// file: objects (keys in order), arrays, numbers, strings, true, false and null, parsed with the
// document reader's own JsonReader.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"

namespace palvex::testing {

struct Json {
  using Members = std::vector<std::pair<std::string, Json>>;
  std::variant<std::monostate, bool, double, std::string, std::vector<Json>, Members> v;

  // The member under key; throws std::out_of_range when there is none.
  const Json& at(const std::string& key) const {
    if (const Json* j = find(key)) return *j;
    throw std::out_of_range(key);
  }
  const Json* find(const std::string& key) const {
    for (const auto& [k, value] : std::get<Members>(v)) {
      if (k == key) return &value;
    }
    return nullptr;
  }
  const Members& members() const { return std::get<Members>(v); }
  const std::vector<Json>& items() const { return std::get<std::vector<Json>>(v); }
  double number() const { return std::get<double>(v); }
  bool boolean() const { return std::get<bool>(v); }
  const std::string& text() const { return std::get<std::string>(v); }
};

inline bool parse_json(JsonReader& r, Json& out) {
  using Next = JsonReader::Next;
  const int c = r.peek_nonblank();
  bool first = true;
  if (c == '[' || c == '{') {
    if (!r.enter()) return false;
    r.eat();
    std::vector<Json> items;
    Json::Members members;
    for (;;) {
      const Next next = c == '[' ? r.next_element(first) : r.next_key(first);
      if (next == Next::Fail) return false;
      if (next == Next::End) break;
      if (c == '[') {
        if (!parse_json(r, items.emplace_back())) return false;
      } else {
        r.eat();
        auto& [key, value] = members.emplace_back();
        if (!r.parse_string(key) || !r.parse_colon() || !parse_json(r, value)) return false;
      }
    }
    r.leave();
    if (c == '[') {
      out.v = std::move(items);
      return r.end_array();
    }
    out.v = std::move(members);
    return r.end_object();
  }
  if (c == '"') {
    r.eat();
    std::string text;
    if (!r.parse_string(text)) return false;
    out.v = std::move(text);
    return true;
  }
  if (c == 't' || c == 'f' || c == 'n') {
    r.eat();
    if (!r.parse_ident(c == 't' ? "rue" : c == 'f' ? "alse" : "ull")) return false;
    if (c == 'n') {
      out.v = std::monostate{};
    } else {
      out.v = c == 't';
    }
    return true;
  }
  const bool positive = c != '-';
  if (!positive) r.eat();
  JsonNumber n;
  if (!r.parse_number(positive, n)) return false;
  out.v = n.kind == JsonNumber::Kind::F64 ? n.f : n.kind == JsonNumber::Kind::U64 ? double(n.u) : double(n.i);
  return true;
}

// The whole text as one JSON value, or nothing (and a test failure) when it is not one.
inline std::optional<Json> parse_json_text(const std::string& text, const std::string& what) {
  JsonReader r(text);
  Json doc;
  if (!parse_json(r, doc) || !r.end()) {
    ADD_FAILURE() << what << ": " << r.error().to_string();
    return std::nullopt;
  }
  return doc;
}

}  // namespace palvex::testing
