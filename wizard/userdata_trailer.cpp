#include "userdata_trailer.h"

#include "userdata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(FILE *file) const { fclose(file); }
};

/// The trailer's bytes read off the end of file: its length word, then the trailer it claims,
/// checked for its identifier before a length of up to 4 GiB is allocated. Empty on failure.
std::string read_trailer(FILE *file, int32_t &dataLength, QStringList &messages)
{
    if (fseek(file, -long(kUserDataLengthSize), SEEK_END) != 0) {
        messages << QStringLiteral("\nSeek failed for data length");
        return {};
    }
    unsigned char lengthBytes[kUserDataLengthSize] = {0, 0, 0, 0};
    // Bytes that do not arrive count as zero.
    (void)fread(lengthBytes, 1, sizeof lengthBytes, file);
    const uint32_t length = userdata_u32(lengthBytes);
    messages << QStringLiteral("\nDebian data length :%1").arg(length);
    if (length == 0) {
        messages << QStringLiteral("\nInvalid value of Deb data length value - %1").arg(length);
        return {};
    }
    dataLength = int32_t(length);
    if (fseek(file, -long(length), SEEK_END) != 0) {
        messages << QStringLiteral("\nSeek failed for reading the deb file");
        return {};
    }
    messages << QStringLiteral("\nReading deb file");
    char identifier[kUserDataIdentifierSize] = {};
    const size_t identifierRead = fread(identifier, 1, std::min<size_t>(sizeof identifier, length), file);
    if (identifierRead != sizeof identifier || memcmp(identifier, kUserDataIdentifier, sizeof identifier) != 0) {
        messages << QStringLiteral("\nHeader Identified not found in data");
        return {};
    }
    std::string trailer(identifier, sizeof identifier);
    trailer.resize(length);
    const size_t rest = length - sizeof identifier;
    if (fread(&trailer[sizeof identifier], 1, rest, file) != rest) {
        messages << QStringLiteral("\nInvalid value of Deb data length value - %1").arg(length);
        return {};
    }
    return trailer;
}

/// The configuration of the parsed trailer, appended to configuration; false when it has none.
bool take_configuration(CUserData &userData, std::string &configuration, int32_t &dataLength, QStringList &messages)
{
    const auto section = userData.m_sections.find(kConfigSectionId);
    if (section == userData.m_sections.end()
        || section->second.m_elements.find(kConfigMarkerElementId) == section->second.m_elements.end()) {
        // Nothing to extract: reported as a failure, never as an empty configuration.
        messages << QStringLiteral("Invalid configuration data. Config section not found. ");
        return false;
    }
    const auto text = section->second.m_elements.find(kConfigTextElementId);
    if (text != section->second.m_elements.end()) {
        if (configuration.empty())
            configuration.swap(text->second.m_data); // no second copy of a large configuration
        else
            configuration.append(text->second.m_data);
        dataLength = int32_t(text->second.m_length);
    }
    return true;
}

} // namespace

bool ParseData(const char *path, std::string &configuration, int32_t &dataLength, QStringList &messages)
{
    CUserData userData;
    {
        const std::unique_ptr<FILE, FileCloser> file(fopen(path, "rb"));
        if (!file) {
            messages << QStringLiteral("\nFile not found");
            return false;
        }
        const std::string trailer = read_trailer(file.get(), dataLength, messages);
        if (trailer.empty())
            return false;
        if (!userData.Parse(reinterpret_cast<const unsigned char *>(trailer.data()), uint32_t(trailer.size()))) {
            messages << QStringLiteral("Failed to parse the data");
            return false;
        }
    } // the trailer freed: the parsed elements hold what is needed
    return take_configuration(userData, configuration, dataLength, messages);
}
