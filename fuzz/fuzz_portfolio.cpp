// Portfolio reader: text to Portfolio, and back.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.hpp"
#include "fuzz_main.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tallyloom::fuzz::require(
        tallyloom::fuzz::check_portfolio_text(std::string(reinterpret_cast<const char*>(data), size)));
    return 0;
}
