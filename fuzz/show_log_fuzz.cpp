// --show-log's reader on any bytes: it never crashes, reads out of bounds
// or holds more than its bound, and what it prints is safe: in words no
// control byte but the line end, with --json one JSON object per line, in
// ASCII; the --html page well-formed UTF-8 whose every '<' opens one of the
// page's own tags, never one from the file. The first byte chooses the form
// and --last, and whether the file is read as two logs (its halves, merged);
// the rest is the file, given in pieces of a size the second byte chooses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "console/show_log.h"
#include "runlog/text.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& out) {
    std::fprintf(stderr, "show_log_fuzz: %s\n%s\n", what, out.c_str());
    std::abort();
}

// The tags the page writes; anything else after a '<' came from the file.
constexpr std::string_view PAGE_TAGS[] = {
    "!DOCTYPE", "html",    "head",   "meta", "title", "style", "body", "h1",       "h2",  "h3",   "table",
    "tr",       "td",      "th",     "b",    "ul",    "li",    "div",  "p",        "dl",  "dt",   "dd",
    "details",  "summary", "figure", "svg",  "line",  "text",  "rect", "colgroup", "col", "span",
};

void CheckPage(const std::string& page) {
    std::u32string decoded;
    if (!DecodeUtf8(reinterpret_cast<const uint8_t*>(page.data()), page.size(), &decoded))
        Fail("the page is not well-formed UTF-8", page);
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        size_t name = at + 1;
        if (name < page.size() && page[name] == '/') ++name;
        const size_t end = page.find_first_of(" >", name);
        if (end == std::string::npos) Fail("the page ends inside a tag", page);
        bool known = false;
        for (std::string_view tag : PAGE_TAGS) known = known || std::string_view(page).substr(name, end - name) == tag;
        if (!known) Fail("a '<' of the page opens no tag of its own", page.substr(at, 80));
    }
    for (unsigned char c : page)
        if ((c < 0x20 && c != '\n') || c == 0x7F) Fail("a control byte reached the page", page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool json = (data[0] & 1) != 0;
    const uint32_t last = (data[0] >> 1) & 3;
    const bool page = (data[0] & 8) != 0;
    const bool halves = (data[0] & 16) != 0;
    const size_t piece = 1 + data[1] % 97;
    const char* file = reinterpret_cast<const char*>(data + 2);
    const size_t length = size - 2;
    // Each log's bytes and how far they were read.
    struct Part {
        const char* bytes;
        size_t length, at;
    };
    std::vector<Part> parts;
    if (halves) {
        parts = {{file, length / 2, 0}, {file + length / 2, length - length / 2, 0}};
    } else {
        parts = {{file, length, 0}};
    }
    std::vector<ShowLogInput> inputs;
    for (Part& part : parts)
        inputs.push_back({"log", [&part, piece](char* buffer, size_t capacity, size_t* got, std::string*) {
                              const size_t n = std::min({capacity, piece, part.length - part.at});
                              std::memcpy(buffer, part.bytes + part.at, n);
                              part.at += n;
                              *got = n;
                              return true;
                          }});
    std::string out, error, html;
    size_t failed = 0;
    if (!ShowLogReadAll(
            inputs, last, json, [&](const std::string& text) { out += text; }, page ? &html : nullptr, &failed, &error))
        Fail("a source that cannot fail failed", out);
    if (page) CheckPage(html);
    if (out.empty() || out.back() != '\n') Fail("the output does not end with a line end", out);
    for (unsigned char c : out) {
        if ((c < 0x20 && c != '\n') || c == 0x7F) Fail("a control byte reached the output", out);
        if (json && c >= 0x80) Fail("--json wrote a byte beyond ASCII", out);
    }
    if (json) {
        size_t start = 0;
        while (start < out.size()) {
            const size_t end = out.find('\n', start);
            if (!nlohmann::json::accept(out.begin() + static_cast<std::ptrdiff_t>(start),
                                        out.begin() + static_cast<std::ptrdiff_t>(end)))
                Fail("--json wrote a line that is not JSON", out);
            start = end + 1;
        }
    }
    return 0;
}
