// ParseData on real files: every failure row and the configuration cases.
#include "../trailer_bytes.h"
#include "test_support.h"
#include "userdata_trailer.h"

#include <QTemporaryDir>

using namespace trailer_bytes;

namespace {

// Program bytes placed ahead of the trailer, so that a trailer has to be found at the file's end
// rather than at its start.
const char kProgram[] = "\x7f"
                        "ELF stand-in program bytes";
// Sentinel for dataLength; rows that expect it show that ParseData left the value alone.
constexpr int32_t kUntouched = 777;

// Passes the length explicitly, so NUL bytes inside text are kept.
QByteArray bytes(const std::string &text)
{
    return QByteArray(text.data(), int(text.size()));
}

// The four-byte length word for value, in the byte order put32 writes.
std::string lengthWord(uint32_t value)
{
    std::string out;
    put32(out, value);
    return out;
}

} // namespace

class ParseDataTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Each distinct content goes to its own file, named by its hash in the temporary directory.
    QString fileWith(const QByteArray &contents)
    {
        QString path = dir.filePath(QString::number(qHash(contents)));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(contents);
        return path;
    }

private slots:
    void failures_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("length");

        const QByteArray program(kProgram);
        const QString read = "\nReading deb file";
        // Three bytes cannot hold the four-byte length word, so parsing stops before any length is
        // reported.
        QTest::newRow("shorter than the length word")
            << QByteArray("abc") << QStringList{"\nSeek failed for data length"} << kUntouched;
        // A zero length is reported and then rejected, and it is never stored: dataLength stays at
        // the sentinel.
        QTest::newRow("no trailer: ends in four zero bytes")
            << program + QByteArray(4, '\0')
            << QStringList{"\nDebian data length :0", "\nInvalid value of Deb data length value - 0"} << kUntouched;
        // 5000 runs past the start of the file; the length is stored before the seek fails.
        QTest::newRow("length beyond the file")
            << program + bytes(lengthWord(5000))
            << QStringList{"\nDebian data length :5000", "\nSeek failed for reading the deb file"} << 5000;
        // "NOT_USERDATA" is 12 bytes, plus 24 fillers and the 4-byte word makes 40, the same
        // length the worked example reports, so only the identifier is wrong.
        const std::string notUserData = "NOT_USERDATA" + std::string(24, 'x') + lengthWord(40);
        QTest::newRow("no identifier") << program + bytes(notUserData)
                                       << QStringList{"\nDebian data length :40", read,
                                                      "\nHeader Identified not found in data"}
                                       << 40;
        std::string broken = workedExample();
        broken[9] = 3; // three sections declared, one present
        QTest::newRow("container parse fails")
            << program + bytes(broken) << QStringList{"\nDebian data length :40", read, "Failed to parse the data"}
            << 40;
        // The trailer is well formed, but its only section is numbered 4.
        const std::string noSection0 = trailer(1, section(4, 2, element(0, "") + element(1, "abc")));
        QTest::newRow("no section 0") << program + bytes(noSection0)
                                      << QStringList{"\nDebian data length :40", read,
                                                     "Invalid configuration data. Config section not found. "}
                                      << 40;
        // Section 0 is there, but its elements are numbered 3 and 1; element 0 is still required,
        // even with data in element 1.
        const std::string noElement0 = trailer(1, section(0, 2, element(3, "") + element(1, "abc")));
        QTest::newRow("no element 0 in section 0")
            << program + bytes(noElement0)
            << QStringList{"\nDebian data length :40", read, "Invalid configuration data. Config section not found. "}
            << 40;
    }

    // Every failure appends its lines after the earlier messages and leaves configuration as it
    // was; dataLength shows how far parsing got before it stopped.
    void failures()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, lines);
        QFETCH(int, length);
        std::string configuration = "kept";
        int32_t dataLength = kUntouched;
        QStringList messages{"earlier line"};

        QVERIFY(!ParseData(fileWith(contents).toUtf8().constData(), configuration, dataLength, messages));
        QCOMPARE(messages, QStringList{"earlier line"} + lines);
        QCOMPARE(dataLength, length);
        QCOMPARE(configuration, std::string("kept"));
    }

    // A missing file gives a single line and stores no length.
    void aMissingFile()
    {
        std::string configuration;
        int32_t dataLength = kUntouched;
        QStringList messages;
        QVERIFY(!ParseData(dir.filePath("absent").toUtf8().constData(), configuration, dataLength, messages));
        QCOMPARE(messages, QStringList{"\nFile not found"});
        QCOMPARE(dataLength, kUntouched);
    }

    void configurations_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<int>("length");

        const QByteArray program(kProgram);
        QTest::newRow("worked example") << program + bytes(workedExample()) << QByteArray("abc") << 3;
        // With no program bytes in front, the length word alone still locates the trailer from the
        // end.
        QTest::newRow("a trailer is the whole file") << bytes(workedExample()) << QByteArray("abc") << 3;
        QTest::newRow("empty element 1") << program + bytes(trailer(1, section(0, 2, element(0, "") + element(1, ""))))
                                         << QByteArray() << 0;
        const std::string onlyElement0 = trailer(1, section(0, 1, element(0, "")));
        // Without element 1, dataLength becomes the trailer's own size rather than zero.
        QTest::newRow("element 0 only: length stays N")
            << program + bytes(onlyElement0) << QByteArray() << int(onlyElement0.size());
        const std::string withNul("key=1\0more\n", 11);
        // Element 1 is copied byte for byte: all 11 bytes, the NUL among them.
        QTest::newRow("NUL bytes kept") << program
                                               + bytes(trailer(1, section(0, 2, element(0, "") + element(1, withNul))))
                                        << bytes(withNul) << 11;
        // When element 1 appears twice, the later one wins, and element 0 need not come first.
        QTest::newRow("repeated element 1: last wins")
            << program + bytes(trailer(1, section(0, 3, element(1, "old") + element(0, "") + element(1, "newer"))))
            << QByteArray("newer") << 5;
        const std::string several
            = trailer(3, section(9, 1, element(1, "nine")) + section(0, 2, element(0, "") + element(1, "zero"))
                             + section(5, 1, element(1, "five")));
        // Section 0 is found between sections 9 and 5; their element 1 values are ignored.
        QTest::newRow("section 0 among others") << program + bytes(several) << QByteArray("zero") << 4;

        // Records that end before the file does: the length word counts the extra bytes too.
        std::string records = workedExample();
        records += "junk";
        // The word covers everything from the trailer's start through itself, so the + 4 counts
        // the word; the four junk bytes lie inside that span and are skipped.
        records += lengthWord(uint32_t(records.size() + 4));
        QTest::newRow("extra bytes before the length word") << program + bytes(records) << QByteArray("abc") << 3;
    }

    // ParseData appends to configuration rather than replacing it, so "pre-" survives ahead of the
    // result, and every success gives exactly two messages.
    void configurations()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, configuration);
        QFETCH(int, length);
        std::string output = "pre-";
        int32_t dataLength = kUntouched;
        QStringList messages;

        QVERIFY(ParseData(fileWith(contents).toUtf8().constData(), output, dataLength, messages));
        QCOMPARE(bytes(output), "pre-" + configuration);
        QCOMPARE(dataLength, length);
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages.at(0).startsWith("\nDebian data length :"));
        QCOMPARE(messages.at(1), QStringLiteral("\nReading deb file"));
    }

    void workedExampleMessagesExactly()
    {
        std::string output;
        int32_t dataLength = 0;
        QStringList messages;
        QVERIFY(ParseData(fileWith(QByteArray(kProgram) + bytes(workedExample())).toUtf8().constData(), output,
                          dataLength, messages));
        // The worked example reports a length of 40, and a success adds no line beyond these two.
        QCOMPARE(messages, (QStringList{"\nDebian data length :40", "\nReading deb file"}));
    }
};

QTEST_GUILESS_MAIN(ParseDataTest)
#include "parse_data_test.moc"
