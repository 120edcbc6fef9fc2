#pragma once

// Short names for building user-data trailers in tests, from the layout's own module.

#include "userdata.h"

#include <cstdint>
#include <string>

namespace trailer_bytes {

inline void put32(std::string &out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += char((value >> shift) & 0xff);
}

inline std::string element(uint16_t id, const std::string &body)
{
    return userdata_element(id, body);
}

inline std::string section(uint16_t id, uint16_t count, const std::string &elements)
{
    return userdata_section(id, count, elements);
}

inline std::string trailer(uint16_t sectionCount, const std::string &sections)
{
    return userdata_trailer(sectionCount, sections);
}

/// Section 0 with an empty element 0 and element 1 holding "abc": 40 bytes.
inline std::string workedExample()
{
    return configuration_trailer("abc");
}

} // namespace trailer_bytes
