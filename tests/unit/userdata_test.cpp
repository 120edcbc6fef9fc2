/*
 * Exercises CUserData::Parse on trailers built byte by byte with the trailer_bytes helpers:
 * workedExample, trailer(section count, sections), section(id, element count, elements) and
 * element(id, body). Each parse reads from a heap buffer of exactly the given length, so
 * AddressSanitizer catches any read past the end. From the sizes the tests assert, a section
 * header takes 4 bytes, an element takes 6 bytes plus its body, and a trailer with no sections
 * takes 21 bytes. Duplicate ids keep the last entry in the maps, while the declared counts and
 * byte totals still include every occurrence.
 */
#include "../trailer_bytes.h"
#include "userdata.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace trailer_bytes;

namespace {

/// Parses a copy in a buffer of exactly length bytes, so that a read past it is caught by ASan.
bool parse(CUserData &userData, const std::string &bytes, uint32_t length)
{
    // A length of zero still gets a one-byte allocation, and Parse is told 0. Only the first
    // length bytes are copied, so length must not exceed bytes.size().
    std::unique_ptr<unsigned char[]> exact(new unsigned char[length ? length : 1]);
    std::copy(bytes.begin(), bytes.begin() + length, exact.get());
    return userData.Parse(exact.get(), length);
}

bool parse(CUserData &userData, const std::string &bytes)
{
    return parse(userData, bytes, uint32_t(bytes.size()));
}

} // namespace

TEST(UserData, DefaultsAreTheDocumentedOnes)
{
    const CUserData userData;
    EXPECT_TRUE(userData.m_identifier.empty());
    EXPECT_EQ(userData.m_sectionCount, 0);
    EXPECT_EQ(userData.m_sectionsSize, 0u);
    EXPECT_TRUE(userData.m_sections.empty());
    EXPECT_EQ(userData.m_totalLength, 0u);
    EXPECT_EQ(userData.m_closingElement.m_id, 2);
    EXPECT_EQ(CDataElement().m_id, 0xFFFF);
    EXPECT_EQ(CDataSection().m_id, 0xFFFF);
}

TEST(UserData, ParsesTheWorkedExample)
{
    const std::string bytes = workedExample();
    ASSERT_EQ(bytes.size(), 40u);
    // The asserts fix the layout: a 9-byte identifier, then at offset 9 a little-endian 16-bit
    // section count of 1, then section 0's id and its element count of 2.
    ASSERT_EQ(bytes.substr(9, 6), std::string("\x01\x00\x00\x00\x02\x00", 6));

    CUserData userData;
    ASSERT_TRUE(parse(userData, bytes));
    EXPECT_EQ(userData.m_identifier, kUserDataIdentifier);
    EXPECT_EQ(userData.m_sectionCount, 1);
    EXPECT_EQ(userData.m_totalLength, 40u);
    // 4 bytes of section header, 6 for the empty element 0, and 6 + 3 for element 1 holding "abc".
    // m_size (15) leaves out the 4-byte header, which only m_sectionsSize counts.
    EXPECT_EQ(userData.m_sectionsSize, 4u + 6 + 9);
    const CDataSection &config = userData.m_sections.at(0);
    EXPECT_EQ(config.m_elementCount, 2);
    EXPECT_EQ(config.m_size, 15u);
    EXPECT_EQ(config.m_elements.at(0).m_length, 0u);
    EXPECT_EQ(config.m_elements.at(1).m_data, "abc");
    EXPECT_EQ(config.m_elements.at(1).m_length, 3u);
    EXPECT_TRUE(userData.m_closingElement.m_data.empty());
    EXPECT_EQ(userData.m_closingElement.m_id, 2);
}

TEST(UserData, EveryCutOfTheWorkedExampleFailsWithoutReadingPastIt)
{
    const std::string bytes = workedExample();
    testing::internal::CaptureStdout();
    // Every prefix from 0 to 39 bytes must fail. Parse prints diagnostics, so stdout is captured
    // to keep the log quiet. The full 40 bytes then succeed, which shows the failures come from
    // the cuts.
    for (uint32_t length = 0; length < bytes.size(); ++length) {
        CUserData userData;
        EXPECT_FALSE(parse(userData, bytes, length)) << "cut at " << length;
    }
    testing::internal::GetCapturedStdout();
    CUserData whole;
    EXPECT_TRUE(parse(whole, bytes, 40));
}

TEST(UserData, SmallestTrailerHasNoSections)
{
    // 21 bytes is the fixed part every trailer carries. The worked example's 40 is these 21 plus
    // the 19 bytes of its one section.
    const std::string bytes = trailer(0, "");
    ASSERT_EQ(bytes.size(), 21u);
    CUserData userData;
    ASSERT_TRUE(parse(userData, bytes));
    EXPECT_TRUE(userData.m_sections.empty());
    EXPECT_EQ(userData.m_sectionsSize, 0u);
    EXPECT_EQ(userData.m_totalLength, 21u);
}

TEST(UserData, ASectionWithoutElementsStillCountsItsHeader)
{
    CUserData userData;
    // Section 7 declares no elements: its m_size is 0, but its 4-byte header still counts in
    // m_sectionsSize.
    ASSERT_TRUE(parse(userData, trailer(1, section(7, 0, ""))));
    EXPECT_TRUE(userData.m_sections.at(7).m_elements.empty());
    EXPECT_EQ(userData.m_sections.at(7).m_size, 0u);
    EXPECT_EQ(userData.m_sectionsSize, 4u);
}

TEST(UserData, RepeatedElementIdsKeepTheLastBodyAndCountBoth)
{
    CUserData userData;
    ASSERT_TRUE(parse(userData, trailer(1, section(0, 3, element(1, "first") + element(0, "") + element(1, "2nd")))));
    const CDataSection &config = userData.m_sections.at(0);
    EXPECT_EQ(config.m_elements.size(), 2u);
    EXPECT_EQ(config.m_elements.at(1).m_data, "2nd");
    EXPECT_EQ(config.m_elementCount, 3);
    // m_size adds every declared element, including the replaced one: 11 + 6 + 9 = 26. The map
    // still holds only ids 0 and 1.
    EXPECT_EQ(config.m_size, (6u + 5) + 6 + (6 + 3));
}

TEST(UserData, RepeatedSectionIdsReplaceTheWholeSection)
{
    const std::string sections = section(0, 2, element(0, "") + element(5, "only-earlier"))
                                 + section(3, 1, element(1, "other")) + section(0, 1, element(1, "later"));
    CUserData userData;
    ASSERT_TRUE(parse(userData, trailer(3, sections)));
    EXPECT_EQ(userData.m_sections.size(), 2u);
    const CDataSection &config = userData.m_sections.at(0);
    EXPECT_EQ(config.m_elementCount, 1);
    EXPECT_EQ(config.m_elements.count(5), 0u);
    EXPECT_EQ(config.m_elements.at(1).m_data, "later");
    // 28 + 15 + 15 = 58. The bytes of the first section 0 still count, although the later section
    // 0 replaced it entirely and left only 2 distinct sections.
    EXPECT_EQ(userData.m_sectionsSize, (4u + 6 + 12 + 6) + (4 + 6 + 5) + (4 + 6 + 5));
}

TEST(UserData, BodiesKeepNulBytes)
{
    const std::string body("a\0b\0\0c", 6);
    CUserData userData;
    ASSERT_TRUE(parse(userData, trailer(1, section(0, 1, element(1, body)))));
    EXPECT_EQ(userData.m_sections.at(0).m_elements.at(1).m_data, body);
    EXPECT_EQ(userData.m_sections.at(0).m_elements.at(1).m_data.size(), 6u);
}

TEST(UserData, BytesAfterTheTotalLengthAreIgnored)
{
    const std::string bytes = workedExample() + "extra";
    CUserData userData;
    ASSERT_TRUE(parse(userData, bytes));
    // The total length comes from the trailer itself (40), not from the 45 bytes passed in.
    EXPECT_EQ(userData.m_totalLength, 40u);
}

TEST(UserData, LengthsBeyondTheDataFail)
{
    std::string oversized = workedExample();
    // Byte 23 is the low byte of element 1's little-endian 32-bit length.
    oversized[23] = '\xff'; // element 1 claims 255 bytes
    CUserData first;
    EXPECT_FALSE(parse(first, oversized));

    std::string huge = workedExample();
    // 0xfffffffb is 4294967291. Added to the body's offset of 27 in 32 bits, it wraps to 22, an
    // end that looks in range.
    huge.replace(23, 4, "\xfb\xff\xff\xff"); // near 4 GiB: must not wrap around
    CUserData second;
    EXPECT_FALSE(parse(second, huge));

    std::string moreSections = workedExample();
    // Byte 9 is the low byte of the section count.
    moreSections[9] = 2; // a second section that is not there
    CUserData third;
    EXPECT_FALSE(parse(third, moreSections));
}

TEST(UserData, IdentifierMustBeExactAtTheStart)
{
    for (const std::string &bytes :
         {std::string("user_data") + workedExample().substr(9), " " + workedExample(), std::string("USER_DAT")}) {
        CUserData userData;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(parse(userData, bytes));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nHeader Identifier not found in data. ");
    }
}
