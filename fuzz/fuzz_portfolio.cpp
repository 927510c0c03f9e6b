// Portfolio reader: text to Portfolio, and back.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.hpp"
#include "fuzz_main.hpp"

// Every path of the readers shows in a few kilobytes; longer inputs only slow the search
// down. scripts/fuzz passes the same bound as -max_len.
constexpr std::size_t kMaxInput = 4096;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    tallyloom::fuzz::require(
        tallyloom::fuzz::check_portfolio_text(std::string(reinterpret_cast<const char*>(data), size)));
    return 0;
}
