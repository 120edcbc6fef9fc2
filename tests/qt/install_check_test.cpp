// The existing-installation check against stand-in kirra-cli programs on PATH.
#include "test_support.h"
#include "tqwiz.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

// Each test builds a window with no kirra-cli reachable, then writes the script it wants as
// bin/kirra-cli and calls installCheck itself, so only that call runs the script; SeenBox records
// any box and BoxAnswerer gives it the response the test chose.
class InstallCheckTest : public QObject
{
    Q_OBJECT

private:
    // Put first on PATH for the whole run, so its kirra-cli is the only one the tests can reach;
    // initTestCase checks that /usr/bin and /bin hold none.
    QTemporaryDir bin;
    // Read when the object is built, before initTestCase changes PATH, so cleanupTestCase can put
    // the user's PATH back.
    QByteArray originalPath = qgetenv("PATH");

    // Replaces bin/kirra-cli with a script of the given body; a null body leaves it removed, which
    // is how a test makes the tool absent.
    void installCli(const QByteArray &body)
    {
        const QString cli = bin.filePath("kirra-cli");
        // Removed first, so a null body leaves no program behind rather than the previous test's
        // script.
        QFile::remove(cli);
        if (!body.isNull())
            writeScript(cli, body);
    }

    /// A window built while no kirra-cli can be found, so its own check asks nothing.
    tqwiz *newWindow(int queryMilliseconds = default_install_settings().queryMilliseconds)
    {
        installCli(QByteArray());
        InstallSettings settings = default_install_settings();
        // Only the query limit differs from the defaults; aToolThatNeverEndsDoesNotHangTheWizard
        // lowers it to 500 ms.
        settings.queryMilliseconds = queryMilliseconds;
        return new tqwiz(nullptr, settings);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(bin.isValid());
        // Only the test directory and the system directories: a kirra-cli elsewhere on the user's
        // PATH cannot answer.
        qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
        QVERIFY2(QStandardPaths::findExecutable("kirra-cli", {"/usr/bin", "/bin"}).isEmpty(),
                 "an installed kirra-cli would answer instead of the stand-ins");
    }

    void cleanupTestCase() { qputenv("PATH", originalPath); }

    void asksTheRightQuestion_data()
    {
        QTest::addColumn<QByteArray>("cli");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informative");

        // The reinstall wording is expected when the tool's output contains kAgentVersion, and the
        // upgrade wording otherwise, even when the tool prints nothing.
        const QString reinstall = "Morrowlin Tesserak reinstall", reinstallText = "Do you want to reinstall the ";
        const QString upgrade = "Morrowlin Tesserak upgrade", upgradeText = "Do you want to upgrade from the existing";
        const QByteArray ours(kAgentVersion);
        QTest::newRow("same version") << "echo " + ours << reinstall << reinstallText << QString(ours);
        QTest::newRow("older version") << QByteArray("echo 6.9.5.120001") << upgrade << upgradeText << "6.9.5.120001";
        QTest::newRow("newer version") << QByteArray("echo 7.0.0.140000") << upgrade << upgradeText << "7.0.0.140000";
        // Containment decides, not equality: "1" followed by our version still counts as the same
        // version.
        QTest::newRow("longer version containing ours")
            << "echo 1" + ours << reinstall << reinstallText << "1" + QString(ours);
        QTest::newRow("no output") << QByteArray("exit 0") << upgrade << upgradeText << "";
        // The shown text drops the self-test line and the CR LF pairs and joins what is left, so
        // our version and "agent ready" become one string with no line break.
        QTest::newRow("self-test line and CR LF")
            << "printf '" + ours
                   + "\\r\\nEC_generateKey_FIPS_consistancy_test: GOOD Signature Verify!\\r\\nagent ready\\r\\n'"
            << reinstall << reinstallText << QString(ours) + "agent ready";
        // Decided on all of it, but only the start is shown: the box must not wait for megabytes.
        QTest::newRow("megabytes of output, our version at the end")
            << "head -c 20000000 /dev/zero | tr '\\0' x; echo " + ours << reinstall << reinstallText
            << QString(2000, 'x') + " ...";
    }

    // The window is built before the script is written, so only the explicit installCheck call
    // runs it; false means the user's Ok lets the installation go on.
    void asksTheRightQuestion()
    {
        QFETCH(QByteArray, cli);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, informative);
        std::unique_ptr<tqwiz> window(newWindow());
        installCli(cli);

        SeenBox seen;
        BoxAnswerer answerer(clickButton(QMessageBox::Ok), &seen);
        QCOMPARE(window->installCheck(), false);

        QVERIFY(seen.shown);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.informativeText, informative);
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(seen.defaultButton, QMessageBox::Ok);
        // The box must be at least 400 pixels wide; a failure prints the width it had.
        QVERIFY2(seen.width >= 400, qPrintable(QString::number(seen.width)));
    }

    void onlyOkGoesOn_data()
    {
        // answer picks the response: 0 clicks Ok, 1 clicks Cancel and 2 presses Escape; only Ok
        // leaves installCheck returning false.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("declined");
        QTest::newRow("Ok") << 0 << false;
        QTest::newRow("Cancel") << 1 << true;
        QTest::newRow("Escape") << 2 << true;
    }

    void onlyOkGoesOn()
    {
        QFETCH(int, answer);
        QFETCH(bool, declined);
        std::unique_ptr<tqwiz> window(newWindow());
        installCli(QByteArray("echo ") + kAgentVersion);

        SeenBox seen;
        BoxAnswerer answerer(answer == 0   ? clickButton(QMessageBox::Ok)
                             : answer == 1 ? clickButton(QMessageBox::Cancel)
                                           : pressEscape(),
                             &seen);
        // installCheck returns true when the user declined, so Escape counts as a refusal, just as
        // Cancel does.
        QCOMPARE(window->installCheck(), declined);
        QVERIFY(seen.shown);
    }

    void noInstallationMeansNoQuestion_data()
    {
        QTest::addColumn<QByteArray>("cli");
        // A null body leaves no kirra-cli at all; the other two rows print our version but end in
        // failure, so that output must not count as an installation.
        QTest::newRow("not installed") << QByteArray();
        QTest::newRow("exit code 1") << QByteArray("echo ") + kAgentVersion + "; exit 1";
        QTest::newRow("killed") << QByteArray("echo ") + kAgentVersion + "; kill -9 $$";
    }

    void noInstallationMeansNoQuestion()
    {
        QFETCH(QByteArray, cli);
        std::unique_ptr<tqwiz> window(newWindow());
        installCli(cli);

        SeenBox seen;
        // Cancel is chosen so that a box shown by mistake would also turn the result to true, not
        // only set seen.shown.
        BoxAnswerer answerer(clickButton(QMessageBox::Cancel), &seen);
        QCOMPARE(window->installCheck(), false);
        QVERIFY(!seen.shown);
    }

    void aToolThatNeverEndsDoesNotHangTheWizard()
    {
        // With a 500 ms limit, the script prints our version and then sleeps for ten minutes, so
        // installCheck must give up on it long before the script ends.
        std::unique_ptr<tqwiz> window(newWindow(500));
        installCli(QByteArray("echo ") + kAgentVersion + "; exec sleep 600");

        SeenBox seen;
        BoxAnswerer answerer(clickButton(QMessageBox::Cancel), &seen);
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(window->installCheck(), false);
        // A tool cut off by the limit asks nothing, even though it had already printed our
        // version.
        QVERIFY(!seen.shown);
        // 10 s is far above the 500 ms limit, so a slow machine still passes while a wait on the
        // sleep would not.
        QVERIFY(elapsed.elapsed() < 10000);
    }
};

QTEST_MAIN(InstallCheckTest)
#include "install_check_test.moc"
