// A list of records written straight into JSON text, the same text as the
// dump of their tree of values: listings run to a million entries, and a
// tree of values costs several times the text it makes.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json_io.h"
#include "core/record.h"

namespace orvane {

namespace record_list_json_detail {

// Printable ASCII as it stands; anything else (escapes, UTF-8, bytes that
// are not UTF-8) by the writer.
inline void append(std::string& out, const std::string& s) {
  if (!std::all_of(s.begin(), s.end(),
                   [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; })) {
    out += dump_json(OrderedJson(s));
    return;
  }
  out += '"';
  out += s;
  out += '"';
}
inline void append(std::string& out, std::uint64_t v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}
inline void append(std::string& out, bool v) {
  out += v ? "true" : "false";
}

inline std::size_t text_size(const std::string& s) {
  return s.size() + 2;
}
inline std::size_t text_size(std::uint64_t) {
  return 20;
}
inline std::size_t text_size(bool) {
  return 5;
}

}  // namespace record_list_json_detail

template <typename T>
std::string record_list_json(const std::vector<T>& records) {
  namespace detail = record_list_json_detail;
  const auto fields = record_fields(static_cast<const T*>(nullptr));
  // Reserved once: growing by doubling would hold up to twice the text.
  std::size_t size = 2;
  for (const T& record : records) {
    std::apply(
        [&](const auto&... f) {
          size += ((f.name.size() + 4 + detail::text_size(record.*(f.member))) + ...) + 2;
        },
        fields);
  }
  std::string out;
  out.reserve(size);
  out += '[';
  for (const T& record : records) {
    out += out.size() == 1 ? "{" : ",{";
    std::apply(
        [&](const auto&... f) {
          bool first = true;
          auto field = [&](std::string_view name, const auto& value) {
            out += first ? "\"" : ",\"";
            first = false;
            out += name;
            out += "\":";
            detail::append(out, value);
          };
          (field(f.name, record.*(f.member)), ...);
        },
        fields);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace orvane
