#pragma once

// The user-data trailer: its byte layout, in one place for the wizard's
// reader, the trailer tool and the tests, and the trailer held in memory as
// sections of elements keyed by 16-bit ids. Plain copyable values; depends on
// the C++ standard library only.
//
// Layout, all integers unsigned little-endian, records back to back:
//   identifier (9 bytes) | section count (2) | sections | closing element | total length (4)
//   section: id (2) | element count (2) | elements;   element: id (2) | body length (4) | body

#include <cstdint>
#include <map>
#include <string>

/// The trailer's first bytes, without a terminator.
constexpr char kUserDataIdentifier[] = "USER_DATA";
constexpr uint32_t kUserDataIdentifierSize = sizeof kUserDataIdentifier - 1;
/// The last field, which also ends the file that carries the trailer: the trailer's whole length.
constexpr uint32_t kUserDataLengthSize = 4;
/// Where the configuration is: section 0 must hold element 0; element 1's body is the configuration.
constexpr uint16_t kConfigSectionId = 0;
constexpr uint16_t kConfigMarkerElementId = 0;
constexpr uint16_t kConfigTextElementId = 1;
constexpr uint16_t kClosingElementId = 2;

/// An element record's bytes.
std::string userdata_element(uint16_t id, const std::string &body);
/// A section record's bytes: its id, its declared element count and its element records.
std::string userdata_section(uint16_t id, uint16_t elementCount, const std::string &elements);
/// A whole trailer around the section records, with an empty closing element and its total length.
std::string userdata_trailer(uint16_t sectionCount, const std::string &sections);
/// The trailer that carries configuration as the wizard's extract command reads it.
std::string configuration_trailer(const std::string &configuration);
/// The 32-bit little-endian value at bytes.
uint32_t userdata_u32(const unsigned char *bytes);

/// One element record: id, declared body length and the body (NUL bytes kept).
class CDataElement
{
public:
    uint16_t m_id = 0xFFFF;
    uint32_t m_length = 0;
    std::string m_data;
};

/// One section record and its elements; a repeated element id keeps the last body.
class CDataSection
{
public:
    uint16_t m_id = 0xFFFF;
    uint16_t m_elementCount = 0;
    uint32_t m_size = 0; ///< bytes of the element records read: the sum of 6 + body length
    std::map<uint16_t, CDataElement> m_elements;
};

/// A whole trailer: "USER_DATA", the sections, a closing element and the total length.
class CUserData
{
public:
    CUserData() { m_closingElement.m_id = kClosingElementId; }

    /// Parses the trailer at data; true when it ends, total-length field included, within length bytes.
    bool Parse(const unsigned char *data, uint32_t length);

    std::string m_identifier;
    uint16_t m_sectionCount = 0;
    uint32_t m_sectionsSize = 0; ///< the sum of m_size + 4 over the section records read
    std::map<uint16_t, CDataSection> m_sections;
    uint32_t m_totalLength = 0;
    CDataElement m_closingElement;
};
