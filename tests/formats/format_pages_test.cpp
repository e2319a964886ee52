// SPDX-License-Identifier: MIT
// format_pages_test.cpp - the worked examples of the format pages in docs/
// decoded by the tests' independent decoders, as a reader would check them.
//
// Every "Stream: `..`" of docs/lz77-format.md, rle-format.md,
// huffman-format.md and filter-format.md is read as hexadecimal bytes and
// decoded by the oracle of its type byte, which must call it well formed.
// Its length must be the "(N bytes" that follows it, and its decoded bytes
// what the example's heading names: "TEXT" (N bytes), N bytes "C", or a
// list of hexadecimal bytes or 16-bit units (filter-format.md's "8-bit
// units: 10 12 ..."), or else the text's own "decodes to the bytes `..`".
// So a typo in a page's bytes, or a page that no longer says what the
// format does, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "gba_formats_decode.h"
#include "huffman_decode.h"
#include "lz77_decode.h"
#include "test_files.h"

namespace {

struct page_example {
  std::string heading;
  std::vector<uint8_t> stream;
  long stated_size = -1;           // the "(N bytes" after it, when there is one
  std::vector<uint8_t> decodes_to;  // "decodes to the bytes `..`", when stated
  bool states_output = false;
};

std::vector<uint8_t> hex_bytes(const std::string& text) {
  std::vector<uint8_t> out;
  std::string token;
  for (size_t k = 0; k <= text.size(); ++k) {
    if (k < text.size() && std::isxdigit(static_cast<unsigned char>(text[k]))) {
      token += text[k];
      continue;
    }
    if (token.size() == 2) {
      out.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    } else if (token.size() == 4) {  // a 16-bit unit, stored little-endian
      const unsigned long unit = std::stoul(token, nullptr, 16);
      out.push_back(static_cast<uint8_t>(unit));
      out.push_back(static_cast<uint8_t>(unit >> 8));
    } else if (!token.empty()) {
      ADD_FAILURE() << "not a byte or a unit: " << token;
    }
    token.clear();
  }
  return out;
}

// The text between the backquote at `from` and the next one.
std::string quoted_code(const std::string& page, size_t from) {
  const size_t end = page.find('`', from + 1);
  return page.substr(from + 1, end - from - 1);
}

std::vector<page_example> examples_of(const std::string& page) {
  std::vector<page_example> examples;
  std::string heading;
  for (size_t at = 0; at < page.size();) {
    const size_t eol = page.find('\n', at);
    const std::string line = page.substr(at, eol - at);
    if (line.compare(0, 4, "### ") == 0) heading = line.substr(4);
    const size_t mark = line.find("Stream: `");
    if (mark != std::string::npos) {
      page_example e;
      e.heading = heading;
      const size_t open = at + mark + 8;
      e.stream = hex_bytes(quoted_code(page, open));
      const size_t close = page.find('`', open + 1);
      const size_t paren = page.find_first_not_of(' ', close + 1);
      if (paren != std::string::npos && page[paren] == '(') e.stated_size = std::stol(page.substr(paren + 1));
      const std::string decodes = "decodes to the bytes `";
      const size_t to = page.find(decodes, close);
      if (to != std::string::npos && to < page.find("\n\n", close)) {
        e.decodes_to = hex_bytes(quoted_code(page, to + decodes.size() - 1));
        e.states_output = true;
      }
      examples.push_back(e);
    }
    at = eol == std::string::npos ? page.size() : eol + 1;
  }
  return examples;
}

// What the heading says the stream decodes to, if it says.
bool heading_output(const std::string& heading, std::vector<uint8_t>* out) {
  if (!heading.empty() && heading[0] == '"') {  // "TEXT" (N bytes)
    const std::string text = heading.substr(1, heading.find('"', 1) - 1);
    out->assign(text.begin(), text.end());
    return true;
  }
  if (!heading.empty() && std::isdigit(static_cast<unsigned char>(heading[0])) &&
      heading.find(" bytes \"") != std::string::npos) {  // N bytes "C"
    const size_t q = heading.find('"');
    out->assign(std::stoul(heading), static_cast<uint8_t>(heading[q + 1]));
    return true;
  }
  const size_t colon = heading.find(" units: ");  // 8-bit units: 10 12 ...
  if (colon != std::string::npos) {
    *out = hex_bytes(heading.substr(colon + 8));
    return true;
  }
  return false;
}

// The oracle of the stream's type byte: well formed, and its output.
bool decode_with_oracle(const std::vector<uint8_t>& stream, std::vector<uint8_t>* out, std::string* why) {
  if (stream.empty()) {
    *why = "empty";
    return false;
  }
  switch (stream[0]) {
    case 0x10: {
      const lz77_reference::decode_result r = lz77_reference::decode_lz77(stream);
      *out = r.output;
      *why = lz77_reference::decode_status_name(r.status);
      return r.status == lz77_reference::decode_status::ok && r.consumed == stream.size();
    }
    case 0x24:
    case 0x28: {
      const huffman_reference::decode_result r = huffman_reference::decode_huffman(stream);
      out->assign(r.output.begin(), r.output.begin() + std::min<size_t>(r.output.size(), r.declared_size));
      *why = "huffman status " + std::to_string(static_cast<int>(r.status));
      return r.status == huffman_reference::decode_status::ok;
    }
    case 0x30:
    case 0x81:
    case 0x82: {
      const formats_reference::decoded r =
          stream[0] == 0x30 ? formats_reference::decode_rle(stream) : formats_reference::decode_filter(stream);
      *out = r.output;
      *why = formats_reference::verdict_name(r.status);
      return r.status == formats_reference::verdict::ok;
    }
    default:
      *why = "no such type byte";
      return false;
  }
}

TEST(FormatPages, WorkedExamplesDecodeAsTheySay) {
  struct page_case {
    const char* name;
    size_t at_least;  // examples the page has
  };
  const page_case pages[] = {
      {"lz77-format.md", 3}, {"rle-format.md", 2}, {"huffman-format.md", 3}, {"filter-format.md", 2}};
  for (const page_case& p : pages) {
    SCOPED_TRACE(p.name);
    const std::vector<uint8_t> bytes = test_support::read_file(std::string(DOCS_DIR) + "/" + p.name);
    const std::vector<page_example> examples = examples_of(std::string(bytes.begin(), bytes.end()));
    EXPECT_GE(examples.size(), p.at_least);
    for (const page_example& e : examples) {
      SCOPED_TRACE(e.heading);
      std::vector<uint8_t> output;
      std::string why;
      EXPECT_TRUE(decode_with_oracle(e.stream, &output, &why)) << why;
      if (e.stated_size >= 0) {
        EXPECT_EQ(static_cast<long>(e.stream.size()), e.stated_size);
      }
      std::vector<uint8_t> wanted;
      const bool said = heading_output(e.heading, &wanted);
      if (e.states_output) wanted = e.decodes_to;
      EXPECT_TRUE(said || e.states_output) << "the example does not say what it decodes to";
      EXPECT_EQ(output, wanted);
    }
  }
}

}  // namespace
