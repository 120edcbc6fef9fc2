#pragma once

// The 80-byte integrity trailer that ends an installer image: an HMAC-SHA1 of
// every byte before it, as 40 lowercase hexadecimal digits, between two
// 20-byte frames. The build appends it; the launcher checks its frame.

#include <cstddef>

constexpr char kTrailerBegin[] = "======HMAC_BEG=====[";
constexpr char kTrailerEnd[] = "]=====HAMC_END======";
constexpr size_t kTrailerFrameSize = sizeof kTrailerBegin - 1;
constexpr size_t kTrailerDigits = 40;
constexpr size_t kTrailerSize = kTrailerFrameSize + kTrailerDigits + kTrailerFrameSize;
static_assert(sizeof kTrailerEnd - 1 == kTrailerFrameSize, "both frames are as long");
