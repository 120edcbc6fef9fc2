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

} // namespace

bool ParseData(const char *path, std::string &configuration, int32_t &dataLength, QStringList &messages)
{
    std::string trailer;
    CUserData userData;

    const std::unique_ptr<FILE, FileCloser> file(fopen(path, "rb"));
    if (!file) {
        messages << QStringLiteral("\nFile not found");
        return false;
    }
    if (fseek(file.get(), -long(kUserDataLengthSize), SEEK_END) != 0) {
        messages << QStringLiteral("\nSeek failed for data length");
        return false;
    }
    unsigned char lengthBytes[kUserDataLengthSize] = {0, 0, 0, 0};
    // Bytes that do not arrive count as zero.
    (void)fread(lengthBytes, 1, sizeof lengthBytes, file.get());
    const uint32_t length = userdata_u32(lengthBytes);
    messages << QStringLiteral("\nDebian data length :%1").arg(length);
    if (length == 0) {
        messages << QStringLiteral("\nInvalid value of Deb data length value - %1").arg(length);
        return false;
    }
    dataLength = int32_t(length);
    if (fseek(file.get(), -long(length), SEEK_END) != 0) {
        messages << QStringLiteral("\nSeek failed for reading the deb file");
        return false;
    }
    messages << QStringLiteral("\nReading deb file");

    // Checked before a claimed length of up to 4 GiB is allocated.
    char identifier[kUserDataIdentifierSize] = {};
    const size_t identifierRead = fread(identifier, 1, std::min<size_t>(sizeof identifier, length), file.get());
    if (identifierRead != sizeof identifier || memcmp(identifier, kUserDataIdentifier, sizeof identifier) != 0) {
        messages << QStringLiteral("\nHeader Identified not found in data");
        return false;
    }
    trailer.assign(identifier, sizeof identifier);
    trailer.resize(length);
    const size_t rest = length - sizeof identifier;
    if (fread(&trailer[sizeof identifier], 1, rest, file.get()) != rest) {
        messages << QStringLiteral("\nInvalid value of Deb data length value - %1").arg(length);
        return false;
    }
    if (!userData.Parse(reinterpret_cast<const unsigned char *>(trailer.data()), length)) {
        messages << QStringLiteral("Failed to parse the data");
        return false;
    }
    std::string().swap(trailer); // freed: the parsed elements hold what is needed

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
