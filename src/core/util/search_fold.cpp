#include "search_fold.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "text_util.hpp"

namespace tallyloom {
namespace {

struct FoldEntry {
    char32_t from;
    const char* to;
};

constexpr FoldEntry kFolds[] = {
#include "search_fold_table.inc"
};

// Below this code point the folds are found by one look-up; the few above by a search.
constexpr char32_t kDenseEnd = 0x2000;

struct FoldTable {
    // Index + 1 into kFolds, 0 for a code point that stays as it is.
    std::array<std::uint16_t, kDenseEnd> dense{};
    std::array<char, 128> ascii{};

    FoldTable() {
        for (std::size_t i = 0; i < std::size(kFolds); ++i) {
            if (kFolds[i].from < kDenseEnd)
                dense[kFolds[i].from] = static_cast<std::uint16_t>(i + 1);
        }
        for (int c = 0; c < 128; ++c)
            ascii[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }

    const char* find(char32_t cp) const {
        if (cp < kDenseEnd) return dense[cp] ? kFolds[dense[cp] - 1].to : nullptr;
        const auto* end = std::end(kFolds);
        const auto* it = std::lower_bound(
            std::begin(kFolds), end, cp, [](const FoldEntry& e, char32_t c) { return e.from < c; });
        return it != end && it->from == cp ? it->to : nullptr;
    }
};

const FoldTable& table() {
    static const FoldTable t;
    return t;
}

}  // namespace

void append_folded(std::string_view text, std::string& out) {
    const FoldTable& t = table();
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII, the common case, go byte by byte without decoding.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(t.ascii[byte]);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = decode_utf8(text, i, cp);
        if (n == 0) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        if (const char* folded = t.find(cp)) {
            out += folded;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
}

std::string fold_for_search(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_folded(text, out);
    return out;
}

}  // namespace tallyloom
