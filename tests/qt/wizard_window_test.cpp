// The wizard window and its pages, offscreen: staging, stand-in pkexec and
// dpkg and dpkg's locks in a directory of the test's own, and a stand-in agent
// program on PATH. Cases that end the process run this binary again as a
// child (see main).
#include "install_page.h"
#include "test_support.h"
#include "tqwiz.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes that init() writes to ./.agent.conf before each case; the staged copy is compared
// against them to show that staging copies the file byte for byte.
const QByteArray kConfig("[agent]\ntenant = test\n");

/// Answers every message box with answer, printing "title|text" for each on stdout.
void answerEveryBox(QMessageBox::StandardButton answer)
{
    // The timer has qApp as its parent, so it lives as long as the child process, and it is never
    // stopped: unlike BoxAnswerer, it answers every box, not only the first. Every 20 ms it looks
    // for a visible modal QMessageBox.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // These lines are what endingCases compares with its "boxes" column. They are flushed at
        // once so that each reaches the parent's pipe before the click that follows can end the
        // process.
        printf("%s|%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
        fflush(stdout);
        box->button(answer)->click();
    });
    timer->start(20);
}

bool visible(tqwiz &window, QWizard::WizardButton which)
{
    return window.button(which)->isVisible();
}

// Each of these helpers takes the first child of its type that findChild finds on the install
// page. Those are the output view, the progress bar and, for noteText, the first label, which
// these tests read as the page's note.
QString viewText(tqwiz &window)
{
    return window.page(tqwiz::Page_Install)->findChild<QTextEdit *>()->toPlainText();
}

int progressOf(tqwiz &window)
{
    return window.page(tqwiz::Page_Install)->findChild<QProgressBar *>()->value();
}

QString noteText(tqwiz &window)
{
    return window.page(tqwiz::Page_Install)->findChild<QLabel *>()->text();
}

} // namespace

class WizardWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    QTemporaryDir bin;
    StandInSystem system;
    const QString kStaged = system.staged();
    const QString kPackage = system.package();
    const QString kPkexec = system.pkexec();
    const QString kAgentLog = system.path("agent-started");
    const QString kPkexecLog = system.path("pkexec-ran");

    void useDpkg(const QByteArray &body) { writeScript(system.dpkg(), body); }

    /// Shows the window and goes on to the install page, as Next does.
    void startInstalling(tqwiz &window)
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.next();
        QCOMPARE(window.currentId(), int(tqwiz::Page_Install));
    }

    void waitForResult(tqwiz &window)
    {
        QTRY_VERIFY_WITH_TIMEOUT(window.currentPage()->title() != "Installing..", 30000);
        QTRY_VERIFY(!static_cast<InstallPage *>(window.page(tqwiz::Page_Install))->isInstalling());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid() && bin.isValid());
        // The wizard reads its configuration from the working directory (the boxes name
        // ./.agent.conf), so each case's .agent.conf lives here.
        QVERIFY(QDir::setCurrent(work.path()));
        qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
        writeScript(bin.filePath("morrowlin-tesserak"), "echo started >>" + kAgentLog.toUtf8());
    }

    // Resets what cases change: the staged copy and the agent log are removed, .agent.conf is
    // rewritten with kConfig, and pkexec is restored, since some cases delete or replace it.
    void init()
    {
        QFile::remove(kStaged);
        QFile::remove(kAgentLog);
        QFile::remove(".agent.conf");
        QFile config(".agent.conf");
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(kConfig);
        config.close();
        writeScript(kPkexec, "exec \"$@\"");
    }

    void aNewWindowShowsTheWelcomePage()
    {
        tqwiz window(nullptr, system.settings());
        QCOMPARE(window.installSucceeded, false);
        const QString version = QString::fromLatin1(kAgentVersion);
        QCOMPARE(window.windowTitle(), "Morrowlin Tesserak " + version + " Setup");
        // Only two pages exist, ids 0 and 2. The intro's nextId is 2, and the install page's is
        // -1, so it ends the wizard.
        QCOMPARE(window.pageIds(), (QList<int>{0, 2}));
        QCOMPARE(window.startId(), 0);
        QCOMPARE(window.wizardStyle(), QWizard::ModernStyle);
        QVERIFY(!window.testOption(QWizard::HaveHelpButton));
        QCOMPARE(window.pixmap(QWizard::LogoPixmap).size(), QSize(62, 58));
        QVERIFY(!window.windowIcon().isNull());

        QWizardPage *intro = window.page(tqwiz::Page_Intro);
        QCOMPARE(intro->title(), "Welcome to the Quarvo Networks\nMorrowlin Tesserak " + version + " \nSetup Wizard");
        QVERIFY(intro->subTitle().isEmpty());
        QCOMPARE(intro->pixmap(QWizard::WatermarkPixmap).size(), QSize(165, 312));
        QCOMPARE(intro->findChild<QLabel *>()->text(),
                 "This Setup Wizard will install Quarvo Networks Morrowlin Tesserak " + version
                     + " on your computer. Click Next to continue or Cancel to exit the Setup Wizard.");
        QCOMPARE(intro->nextId(), 2);
        QCOMPARE(window.page(tqwiz::Page_Install)->nextId(), -1);
    }

    void aSuccessfulInstallationEndsWithFinishOnly()
    {
        // Two reads: the second one's paragraph is added to the first one's, not shown again.
        useDpkg("sleep 1; printf 'Unpacking agent\\n'; sleep 0.5; printf 'Setting up agent\\n'; echo note >&2; exit 0");
        tqwiz window(nullptr, system.settings());
        startInstalling(window);

        // Staging has already happened when Next arrives at the install page. dpkg sleeps for the
        // first second, so the staged copy can be checked while the page still shows
        // "Installing..".
        QCOMPARE(readAll(kStaged), kConfig);
        // The "User" flags describe the caller, not the file: only owner, group and other count.
        const QFileDevice::Permissions userFlags
            = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        // Expected mode is 0600: owner read and write only.
        QCOMPARE(QFileInfo(kStaged).permissions() & ~userFlags, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(window.currentPage()->title(), QStringLiteral("Installing.."));
        QVERIFY(!visible(window, QWizard::BackButton));
        QVERIFY(!visible(window, QWizard::FinishButton));
        QVERIFY(visible(window, QWizard::CancelButton));

        waitForResult(window);
        QCOMPARE(window.currentPage()->title(), QStringLiteral("Finished."));
        QCOMPARE(window.installSucceeded, true);
        QVERIFY(!visible(window, QWizard::BackButton));
        QVERIFY(visible(window, QWizard::FinishButton));
        QVERIFY(!visible(window, QWizard::CancelButton));
        // Only dpkg's standard output reaches the view on success. Its stderr line "note" does not
        // appear, and the success line follows the last output line.
        QCOMPARE(viewText(window), QStringLiteral("Unpacking agent\nSetting up agent\nInstallation Succesful."));
        QCOMPARE(progressOf(window), 100);
        QVERIFY(static_cast<QPushButton *>(window.button(QWizard::FinishButton))->isDefault());
        // The output view draws no caret: its frame shows where the keyboard is.
        auto *view = window.page(tqwiz::Page_Install)->findChild<QTextEdit *>();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.button(QWizard::FinishButton)->setFocus();
        QTRY_VERIFY(!view->hasFocus());
        // The focused frame is only compared with the unfocused one, not with a fixed value, so
        // the check holds whatever frame styles the view uses.
        const int unfocusedStyle = view->frameStyle();
        view->setFocus();
        QTRY_VERIFY(view->frameStyle() != unfocusedStyle);
        window.button(QWizard::FinishButton)->setFocus();
        QTRY_COMPARE(view->frameStyle(), unfocusedStyle);
        QCOMPARE(window.exitStatus, 0);
        QVERIFY2(!QFile::exists(kStaged), "the package has its copy: the secret is not left in /tmp");

        // Finish accepts the dialog. The agent may start after the click returns, so the log is
        // polled.
        window.button(QWizard::FinishButton)->click();
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QTRY_COMPARE(readAll(kAgentLog), QByteArray("started\n"));
    }

    void afterSuccessAnyWayOfClosingStartsTheAgent_data()
    {
        // Both rows must end with the agent started: Escape on the window, and close() as the
        // title bar's close button would.
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("close button") << false;
    }

    void afterSuccessAnyWayOfClosingStartsTheAgent()
    {
        QFETCH(bool, escape);
        useDpkg("exit 0");
        tqwiz window(nullptr, system.settings());
        startInstalling(window);
        waitForResult(window);
        QCOMPARE(window.installSucceeded, true);

        if (escape)
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            window.close();
        QVERIFY(!window.isVisible());
        QTRY_COMPARE(readAll(kAgentLog), QByteArray("started\n"));
    }

    void aFailedInstallationShowsTheErrorAndStartsNothing()
    {
        // dpkg prints two lines on stdout and "oops" on stderr, then exits with 1.
        useDpkg("printf 'Unpacking agent\\nfailed here\\n'; echo oops >&2; exit 1");
        tqwiz window(nullptr, system.settings());
        startInstalling(window);
        waitForResult(window);

        QCOMPARE(window.currentPage()->title(), QStringLiteral("Failed."));
        QCOMPARE(window.installSucceeded, false);
        QVERIFY(visible(window, QWizard::CancelButton));
        QVERIFY(!visible(window, QWizard::FinishButton));
        QVERIFY(!visible(window, QWizard::BackButton));
        // The view shows dpkg's stdout run together, then "Failed with error :1". After that come
        // the full stdout, the stderr, the Error Code line, pkexec as the application, and dpkg's
        // arguments joined by ';', which is the command line pkexec was given.
        QCOMPARE(viewText(window),
                 QStringLiteral("Unpacking agentfailed hereFailed with error :1\n"
                                "Unpacking agent\nfailed here\n\n\noops\n\n\nError Code:1\n\nApplication: ")
                     + kPkexec + "\n\nArguments: " + system.dpkg() + ";--force-all;-D1;-i;" + kPackage);

        QVERIFY2(progressOf(window) < 100, "a failure never shows the whole work done");
        // Return closes: the one visible button that ends the wizard is the default.
        QVERIFY(static_cast<QPushButton *>(window.button(QWizard::CancelButton))->isDefault());
        QCOMPARE(window.exitStatus, 1);      // what the launcher then reports, never "Finished"
        QCOMPARE(readAll(kStaged), kConfig); // kept for dpkg --configure -a
        // The record stays when the window has gone, and the page says where it is.
        QVERIFY2(noteText(window).contains(system.record()), qPrintable(noteText(window)));
        // The record keeps stderr indented by two spaces and ends with the result line for status
        // 1.
        const QByteArray record = readAll(system.record());
        QVERIFY2(record.contains("\n  oops\n") && record.endsWith(" result: not installed; exit status 1\n\n"),
                 record.constData());
        window.button(QWizard::CancelButton)->click();
        QVERIFY(!window.isVisible());
        // This gives any late agent start time to leave its log before the check.
        QTest::qWait(500);
        QVERIFY(!QFile::exists(kAgentLog));
    }

    void aMissingPkexecFailsWithCode2()
    {
        // With pkexec gone, the run cannot start. The page fails with exitStatus 2 and names the
        // missing program.
        QFile::remove(kPkexec);
        tqwiz window(nullptr, system.settings());
        startInstalling(window);
        waitForResult(window);

        QCOMPARE(window.currentPage()->title(), QStringLiteral("Failed."));
        QCOMPARE(viewText(window), QStringLiteral("Failed with error :2\nCould not find application \n") + kPkexec);
        QCOMPARE(window.exitStatus, 2);
        QVERIFY(visible(window, QWizard::CancelButton));
        QVERIFY(!visible(window, QWizard::FinishButton));
    }

    // Cancel before Next must leave nothing staged, since staging happens on the way to the
    // install page.
    void cancelOnTheWelcomePageStagesAndStartsNothing()
    {
        tqwiz window(nullptr, system.settings());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.button(QWizard::CancelButton)->click();
        QCOMPARE(window.result(), int(QDialog::Rejected));
        QVERIFY(!window.isVisible());
        QTest::qWait(300);
        QVERIFY(!QFile::exists(kStaged));
        QVERIFY(!QFile::exists(kAgentLog));
    }

    // dpkg leaves a marker and then runs for 2 s. reject(), Escape and close() are all tried while
    // it runs. The window must stay up with a "still running" note, which clears once the result
    // is shown.
    void closingWhileInstallingWaitsForTheInstallation()
    {
        const QString started = system.path("dpkg-started");
        useDpkg("touch " + started.toUtf8() + "; sleep 2; exit 0");
        tqwiz window(nullptr, system.settings());
        startInstalling(window);
        QTRY_VERIFY(QFile::exists(started));

        window.reject();
        QTest::keyClick(&window, Qt::Key_Escape);
        window.close();
        QVERIFY(window.isVisible());
        QVERIFY(noteText(window).contains("still running"));

        waitForResult(window);
        QCOMPARE(window.currentPage()->title(), QStringLiteral("Finished."));
        QVERIFY(noteText(window).isEmpty());
        window.close();
        QVERIFY(!window.isVisible());
    }

    void cancelWhileWaitingForThePackageManagerClosesWithoutInstalling()
    {
        QFile::remove(kPkexecLog);
        writeScript(kPkexec, "touch " + kPkexecLog.toUtf8() + "; exec \"$@\"");
        useDpkg("exit 0");
        const QString held = system.path("held");
        QProcess holder;
        holder.setProcessEnvironment(system.lockHolderEnvironment());
        holder.start(QStringLiteral(HOLD_DPKG_LOCKS), QStringList{"30", held});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY(QFile::exists(held));
        tqwiz window(nullptr, system.settings());
        startInstalling(window);
        // The page's note says it is waiting and names the process that holds the lock.
        QTRY_VERIFY(noteText(window).startsWith("Waiting for another package manager to finish (unattended-upgr"));

        window.button(QWizard::CancelButton)->click();
        QVERIFY(!window.isVisible());
        // A Cancel during the wait ends with status 0, not as a failure.
        QCOMPARE(window.exitStatus, 0);
        // The holder is killed and reaped so that its locks are released before the next case.
        holder.kill();
        holder.waitForFinished();
        QTest::qWait(500);
        QVERIFY2(!QFile::exists(kPkexecLog), "the package manager ran after Cancel");
    }

    // The package is built with the real dpkg-deb. Its Depends names one package and an
    // alternative group, and the message must name only the group it finds unmet, suggesting that
    // group's first alternative.
    void aMissingDependencyFailsBeforeStagingAndNamesIt()
    {
        // A package at the package path that needs what no machine has.
        QDir().mkpath(work.filePath("pkg/DEBIAN"));
        QFile control(work.filePath("pkg/DEBIAN/control"));
        QVERIFY(control.open(QIODevice::WriteOnly));
        control.write("Package: morrowlin-tesserak\nVersion: 1\nArchitecture: all\nMaintainer: T <t@example.invalid>\n"
                      "Description: t\nDepends: libtdb1, no-such-library (>= 2) | no-such-other\n");
        control.close();
        QCOMPARE(QProcess::execute("dpkg-deb", {"--build", work.filePath("pkg"), kPackage}), 0);
        QFile::remove(kPkexecLog);
        writeScript(kPkexec, "touch " + kPkexecLog.toUtf8() + "; exec \"$@\"");
        tqwiz window(nullptr, system.settings());
        startInstalling(window);
        // The package can be removed right after Next. The dependency check has already run by
        // then, because the failed page is read below without any wait.
        QFile::remove(kPackage);

        QCOMPARE(window.currentPage()->title(), QStringLiteral("Failed."));
        QCOMPARE(viewText(window), QStringLiteral("Failed with error :69\n\nThe package needs no-such-library (>= 2) | "
                                                  "no-such-other, which is not installed.\n\nInstall it first (apt-get "
                                                  "install no-such-library), then run the installer again. Nothing was "
                                                  "installed."));
        QVERIFY(visible(window, QWizard::CancelButton) && !visible(window, QWizard::FinishButton));
        // Nothing is staged, since the check comes before staging.
        QVERIFY(!QFile::exists(kStaged));
        window.button(QWizard::CancelButton)->click();
        QCOMPARE(window.exitStatus, 69);
        QTest::qWait(300);
        QVERIFY(!QFile::exists(kPkexecLog));
    }

    // A symlink planted at the staged path points at a victim file. Staging must replace the link
    // with a regular file and leave the victim's bytes alone.
    void stagingReplacesAPlantedLinkWithoutWritingThroughIt()
    {
        useDpkg("exit 1"); // a failure keeps the staged copy to look at
        const QString victimPath = system.path("victim");
        QFile victim(victimPath);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("precious");
        victim.close();
        QVERIFY(QFile::link(victimPath, kStaged));

        tqwiz window(nullptr, system.settings());
        startInstalling(window);
        waitForResult(window);

        QCOMPARE(readAll(victimPath), QByteArray("precious"));
        QVERIFY(!QFileInfo(kStaged).isSymLink());
        QCOMPARE(readAll(kStaged), kConfig);
    }

    // --- cases that end the wizard process, run as a child (see main) ---

    void endingCases_data()
    {
        // "mode" selects the child's setup. "boxes" is the child's expected box output.
        // "constructed" says whether the window's constructor returns, and "status" is the child's
        // expected exit code.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<bool>("constructed");
        QTest::addColumn<int>("status");

        // Each row that cannot stage appends its own reason to this shared prefix.
        const QString cannotStage
            = "Installation Aborted.|The configuration ./.agent.conf could not be staged to " + kStaged + ": ";
        QTest::newRow("no .agent.conf")
            << "missing-config"
            << "Installation Aborted.|File not found.Failed locating required configuration file: .agent.conf.\n"
               "Installation Aborted.|config_file_path=./.agent.conf\n"
            << true << 2;
        QTest::newRow("configuration cannot be staged") << "unstageable" << cannotStage + "Is a directory.\n"
                                                        << true << 2;
        QTest::newRow("a FIFO is refused, not waited for") << "fifo" << cannotStage + "it is not a regular file.\n"
                                                           << true << 2;
        QTest::newRow("a configuration others may write is refused")
            << "group-writable" << cannotStage + "it may be written by others than its owner.\n"
            << true << 2;
        // constructed is false here: the process ends inside the tqwiz constructor, before
        // "constructed" is printed, after the reinstall question is answered with Cancel.
        QTest::newRow("reinstall declined") << "declined"
                                            << "Morrowlin Tesserak reinstall|Do you want to reinstall the \n"
                                            << false << 0;
    }

    void endingCases()
    {
        QFETCH(QString, mode);
        QFETCH(QString, boxes);
        QFETCH(bool, constructed);
        QFETCH(int, status);
        QFile::remove(kPkexecLog);
        writeScript(kPkexec, "touch " + kPkexecLog.toUtf8() + "; exec \"$@\"");
        useDpkg("exit 0");

        QProcess child;
        // The child inherits this process's environment, including PATH with bin and
        // XDG_STATE_HOME from the StandInSystem. Only its standard output is read; stderr is kept
        // separate.
        child.start(QCoreApplication::applicationFilePath(), {"--child", mode, system.directory()});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), status);
        const QString expected = (constructed ? "constructed\n" : "") + boxes;
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), expected);
        // None of the ending cases may run the package manager or start the agent.
        QVERIFY(!QFile::exists(kPkexecLog));
        QVERIFY(!QFile::exists(kAgentLog));
    }
};

/// Child modes: each ends the wizard from inside, which the parent observes.
/// systemDirectory: the parent's stand-in system.
static int runChild(const QString &mode, const QString &systemDirectory)
{
    const InstallSettings settings = StandInSystem(systemDirectory).settings();
    // Its directories are in the parent's, which the parent removes.
    const QString work = systemDirectory + "/child-" + mode;
    QDir().mkpath(work + "/bin");
    QDir::setCurrent(work);
    if (mode == "declined") {
        writeScript(work + "/bin/kirra-cli", QByteArray("echo ") + kAgentVersion);
        qputenv("PATH", work.toUtf8() + "/bin:/usr/bin:/bin");
    }
    answerEveryBox(mode == "declined" ? QMessageBox::Cancel : QMessageBox::Ok);
    if (mode == "unstageable") {
        // An empty .agent.conf, so that only the staged path is at fault.
        QFile(".agent.conf").open(QIODevice::WriteOnly);
        // A non-empty directory at the staged path cannot be replaced by a file, which gives "Is a
        // directory".
        QDir().mkpath(QString::fromStdString(settings.stagedConfigPath) + "/keep");
    }
    if (mode == "fifo")
        mkfifo(".agent.conf", 0644);
    if (mode == "group-writable") {
        QFile(".agent.conf").open(QIODevice::WriteOnly);
        // 0664 makes it group-writable, which staging refuses.
        chmod(".agent.conf", 0664);
    }
    tqwiz window(nullptr, settings);
    printf("constructed\n");
    fflush(stdout);
    window.show();
    // next() runs the checks and staging that end the wizard. exec() then runs until the wizard
    // ends the process or quits the loop, and exitStatus becomes the child's exit code.
    window.next();
    QApplication::exec();
    return window.exitStatus;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Four arguments starting with --child select a child run, which endingCases starts. Any other
    // command line runs the test cases.
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return runChild(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    WizardWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "wizard_window_test.moc"
