#pragma once
// JSON text as every file of the program reads it: strict UTF-8, bounded nesting, and
// numbers beyond the range of their type kept readable. Also the safe disposal of
// documents that may be torn down while memory is exhausted.
#include <cstddef>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace tallyloom {

using Json = nlohmann::ordered_json;

// Bytes that are not strict UTF-8, or text that is not JSON.
class TextDecodeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Parses JSON text: strict UTF-8 with no byte-order mark, nesting depth limited,
// integers too large for 64 bits kept as integers (clamped to the 64-bit range) and other
// numbers too large for a double read as the largest double of their sign. Throws
// TextDecodeError, or std::bad_alloc when memory runs out.
Json parse_json_text(const std::string& bytes);

// Empties a JSON value without allocating memory. The library's own destructor allocates a
// work list for a non-empty array or object and terminates the program when that fails,
// which is exactly what happens while a read that ran out of memory unwinds.
void dispose_json(Json& value) noexcept;

// Disposes of a JSON value when it goes out of scope, also while an exception unwinds.
class JsonDisposer {
public:
    explicit JsonDisposer(Json& value) : value_(value) {}
    ~JsonDisposer() { dispose_json(value_); }
    JsonDisposer(const JsonDisposer&) = delete;
    JsonDisposer& operator=(const JsonDisposer&) = delete;

private:
    Json& value_;
};

}  // namespace tallyloom
