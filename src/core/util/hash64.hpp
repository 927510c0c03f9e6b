#pragma once
// A fast 64-bit hash of bytes, to tell whether a file's content changed since it was read
// or written. It follows the xxHash64 algorithm (several gigabytes a second), so that
// hashing a large portfolio costs little beside reading it. Not for security.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallyloom {

// Hashes bytes given in pieces; the digest equals hash64 of all the pieces joined.
class Hash64 {
public:
    explicit Hash64(std::uint64_t seed = 0);
    void update(std::string_view bytes);
    // The hash of everything given so far; more may be given afterwards.
    std::uint64_t digest() const;

private:
    void stripe(const unsigned char* p);

    std::uint64_t seed_;
    std::uint64_t lanes_[4];
    std::uint64_t total_ = 0;
    unsigned char buffer_[32];
    std::size_t buffered_ = 0;
};

std::uint64_t hash64(std::string_view bytes, std::uint64_t seed = 0);

}  // namespace tallyloom
