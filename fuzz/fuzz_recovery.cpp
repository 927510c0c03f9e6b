// Recovery store: load, and a loaded session written and read again.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.hpp"
#include "fuzz_main.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tallyloom::fuzz::require(tallyloom::fuzz::check_recovery_file(
        std::string(reinterpret_cast<const char*>(data), size), tallyloom::fuzz::scratch_folder()));
    return 0;
}
