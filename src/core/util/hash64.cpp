/*
 * Hashes bytes in 32-byte stripes: update buffers a partial stripe, and stripe mixes each full one
 * into four lanes, one 8-byte word per lane. digest only reads the state, so update may go on
 * after it. Inputs under one stripe skip the lanes and start from the seed. The buffered tail is
 * then folded in 8-, 4- and 1-byte steps and finished by shift-and-multiply mixing. hash64 is the
 * one-call form.
 */
#include "hash64.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tallyloom {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// r must lie in 1..63, since a shift by 64 is undefined; every call passes such a constant.
constexpr std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian loads whatever the machine's byte order, so a hash is the same everywhere.
std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

std::uint64_t load32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
    acc += input * kPrime2;
    acc = rotl(acc, 31);
    return acc * kPrime1;
}

std::uint64_t merge_round(std::uint64_t acc, std::uint64_t lane) {
    acc ^= round(0, lane);
    return acc * kPrime1 + kPrime4;
}

}  // namespace

// Unsigned sums wrap modulo 2^64, so seed - kPrime1 is defined for any seed.
Hash64::Hash64(std::uint64_t seed)
    : seed_(seed), lanes_{seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1}, buffer_{} {}

void Hash64::stripe(const unsigned char* p) {
    for (int i = 0; i < 4; ++i) lanes_[i] = round(lanes_[i], load64(p + 8 * i));
}

void Hash64::update(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    total_ += left;
    // Example: 20 bytes then 20 bytes: the first call buffers 20; the second tops the buffer up
    // with 12, stripes it and buffers the last 8.
    if (buffered_ > 0) {
        const std::size_t take = std::min(left, sizeof buffer_ - buffered_);
        std::memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        left -= take;
        if (buffered_ < sizeof buffer_) return;
        stripe(buffer_);
        buffered_ = 0;
    }
    for (; left >= sizeof buffer_; p += sizeof buffer_, left -= sizeof buffer_) stripe(p);
    if (left > 0) std::memcpy(buffer_, p, left);
    buffered_ = left;
}

std::uint64_t Hash64::digest() const {
    std::uint64_t h;
    // Tests total_, not buffered_: 70 bytes leave two stripes in the lanes and 6 buffered bytes,
    // which take one 4-byte step and two 1-byte steps.
    if (total_ >= sizeof buffer_) {
        h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
        for (const std::uint64_t lane : lanes_) h = merge_round(h, lane);
    } else {
        h = seed_ + kPrime5;
    }
    h += total_;
    const unsigned char* p = buffer_;
    std::size_t left = buffered_;
    for (; left >= 8; p += 8, left -= 8) h = rotl(h ^ round(0, load64(p)), 27) * kPrime1 + kPrime4;
    if (left >= 4) {
        h = rotl(h ^ (load32(p) * kPrime1), 23) * kPrime2 + kPrime3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left) h = rotl(h ^ (*p * kPrime5), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

std::uint64_t hash64(std::string_view bytes, std::uint64_t seed) {
    Hash64 hash(seed);
    hash.update(bytes);
    return hash.digest();
}

}  // namespace tallyloom
