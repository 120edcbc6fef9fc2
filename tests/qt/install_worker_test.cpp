// The install worker against stand-in pkexec and dpkg programs and a lock
// directory of the test's own.
#include "install_worker.h"
#include "test_support.h"

#include <algorithm>

namespace {

// What one run of the worker emitted: each dataRead list in order, each finished code, and the
// list carried by the last finished signal.
struct WorkerRun {
    QList<QStringList> reads;
    QList<int> retcodes;
    QStringList final;
};

// Starts the worker, waits up to 60 s and then reads both spies; if finished came more than once,
// final keeps only the last list while retcodes keeps every code, so comparing retcodes with a
// one-element list also proves a single end.
WorkerRun runWorker(const StandInSystem &system)
{
    InstallWorker worker(nullptr, system.settings());
    QSignalSpy reads(&worker, SIGNAL(dataRead(const QStringList &)));
    QSignalSpy finished(&worker, SIGNAL(finished(int, const QStringList &)));
    worker.start();
    worker.wait(60000);
    WorkerRun run;
    for (const QList<QVariant> &args : reads)
        run.reads << args.at(0).toStringList();
    for (const QList<QVariant> &args : finished) {
        run.retcodes << args.at(0).toInt();
        run.final = args.at(1).toStringList();
    }
    return run;
}

} // namespace

class InstallWorkerTest : public QObject
{
    Q_OBJECT

private:
    // One set of files for the whole class; the three paths below are read from it once, when the
    // test object is built.
    StandInSystem system;
    const QString kPkexec = system.pkexec();
    const QString kDpkg = system.dpkg();
    const QString kPackage = system.package();

    // Hides the free function so tests need not pass system.
    WorkerRun runWorker() { return ::runWorker(system); }

private slots:
    // Before each test pkexec is rewritten as a plain pass-through that runs its arguments, so a
    // test that changed or removed it leaves nothing behind for the next one.
    void init() { writeScript(kPkexec, "exec \"$@\""); }

    void reportsEveryReadWithTheWholeListSoFar()
    {
        // The pause splits stdout into at least two reads; stderr gets one line.
        writeScript(kDpkg, "echo first; sleep 0.5; echo second; echo warning >&2; exit 0");
        const WorkerRun run = runWorker();

        QCOMPARE(run.retcodes, QList<int>{0});
        QVERIFY(run.reads.size() >= 2);
        // Each dataRead carries the whole list so far, so the i-th signal has i + 1 entries.
        for (int i = 0; i < run.reads.size(); ++i)
            QCOMPARE(run.reads.at(i).size(), i + 1);
        QCOMPARE(run.reads.first(), QStringList{"first\n"});
        const int readEntries = run.reads.size();
        QCOMPARE(run.final.mid(0, readEntries), run.reads.last());
        // The reads and the rest of stdout together hold everything, in order.
        QCOMPARE(run.final.mid(0, readEntries + 1).join(QString()), QStringLiteral("first\nsecond\n"));
        // After the stdout entries comes stderr as one entry, then the closing line that marks
        // success.
        QCOMPARE(run.final.mid(readEntries + 1), (QStringList{"warning\n", "\nInstallation Finished"}));
    }

    void runsDpkgThroughPkexecWithTheFixedArguments()
    {
        // pkexec writes its own command line here before running the rest, so the exact arguments
        // the worker passed can be compared.
        const QString argsFile = system.path("pkexec-args");
        writeScript(kPkexec, "echo \"pkexec $*\" >" + argsFile.toUtf8() + "; exec \"$@\"");
        writeScript(kDpkg, "exit 1");
        const WorkerRun run = runWorker();

        // dpkg also reports its progress on standard error (--status-fd 2); the report keeps the fixed arguments.
        QCOMPARE(readAll(argsFile),
                 "pkexec " + kDpkg.toUtf8() + " --status-fd 2 --force-all -D1 -i " + kPackage.toUtf8() + "\n");
        // dpkg's exit code passes through pkexec unchanged and becomes the worker's code.
        QCOMPARE(run.retcodes, QList<int>{1});
        // With no output at all, stdout and stderr still leave one empty entry each, followed by
        // the code, the program and the arguments joined by ';'; that Arguments line leaves out
        // --status-fd 2, though the command line carried it.
        QCOMPARE(run.final, (QStringList{"", "", "\nError Code:1", "\nApplication: " + kPkexec,
                                         "\nArguments: " + kDpkg + ";--force-all;-D1;-i;" + kPackage}));
        QVERIFY(run.reads.isEmpty());
    }

    void aFailureKeepsTheOutputAndTheErrors()
    {
        writeScript(kDpkg, "echo 'dpkg: error processing package'; echo 'subprocess failed' >&2; exit 3");
        const WorkerRun run = runWorker();

        QCOMPARE(run.retcodes, QList<int>{3});
        // The dpkg line is reported exactly once in the whole report, whether it came through a
        // read or the stdout left over at the end.
        QCOMPARE(run.final.join(QString()).count("dpkg: error processing package\n"), 1);
        // A failure ends with stderr, the code, the program and the arguments; there is no
        // "Installation Finished" line.
        QCOMPARE(run.final.mid(run.final.size() - 4),
                 (QStringList{"subprocess failed\n", "\nError Code:3", "\nApplication: " + kPkexec,
                              "\nArguments: " + kDpkg + ";--force-all;-D1;-i;" + kPackage}));
    }

    void aPackageManagerKilledBySignalEndsWith128PlusTheSignal()
    {
        writeScript(kDpkg, "echo unpacking; kill -KILL $$");
        const WorkerRun run = runWorker();

        // SIGKILL is signal 9, so the worker reports 128 + 9 = 137.
        QCOMPARE(run.retcodes, QList<int>{128 + 9});
        // The error line is third from the end, ahead of the Application and Arguments lines.
        QCOMPARE(run.final.mid(run.final.size() - 3, 1), QStringList{"\nError Code:137"});
    }

    void followsDpkgsStatusLinesWhichStayOutOfItsErrors()
    {
        // s writes one line to stderr and pauses, so each processing and status line is seen on
        // its own; one ordinary dpkg warning is mixed in among them.
        writeScript(kDpkg, "s() { echo \"$1\" >&2; sleep 0.2; }\n"
                           "s 'processing: install: /tmp/agent.deb'; s 'status: morrowlin-tesserak: half-installed'\n"
                           "echo 'dpkg: warning: something' >&2; s 'status: morrowlin-tesserak:amd64: unpacked'\n"
                           "s 'processing: configure: morrowlin-tesserak:amd64'; s 'status: man-db: triggers-pending'\n"
                           "s 'status: morrowlin-tesserak: installed'; exit 0");
        InstallWorker worker(nullptr, system.settings());
        QSignalSpy progress(&worker, SIGNAL(progressed(int, bool)));
        QSignalSpy finished(&worker, SIGNAL(finished(int, const QStringList &)));
        worker.start();
        QVERIFY(worker.wait(30000));

        QList<int> percents;
        QList<bool> busy;
        for (const QList<QVariant> &args : progress) {
            percents << args.at(0).toInt();
            busy << args.at(1).toBool();
        }
        // Five progress updates, never going down and never reaching 100.
        QCOMPARE(percents.size(), 5);
        QVERIFY2(std::is_sorted(percents.begin(), percents.end()) && percents.last() < 100,
                 qPrintable(QTest::toString(percents)));
        QCOMPARE(busy, (QList<bool>{false, false, false, true, false})); // the post-install script runs
        QCOMPARE(finished.size(), 1);
        // mid(1) skips the stdout entry; of everything dpkg wrote to stderr, only the warning is
        // left, because the processing and status lines are kept out of the errors.
        QCOMPARE(finished.first().at(1).toStringList().mid(1),
                 (QStringList{"dpkg: warning: something\n", "\nInstallation Finished"}));
    }

    void onlyStandardErrorArrivesInOneEntryAtTheEnd()
    {
        // Stderr written over time still produces no dataRead and arrives once, as a single entry,
        // when the run ends.
        writeScript(kDpkg, "echo one >&2; sleep 0.3; echo two >&2; exit 0");
        const WorkerRun run = runWorker();

        QVERIFY(run.reads.isEmpty());
        // The first entry is the empty stdout.
        QCOMPARE(run.final, (QStringList{"", "one\ntwo\n", "\nInstallation Finished"}));
    }

    void aReadEndsAtANulByte()
    {
        // Everything after the NUL is dropped from the read, so "def" never appears in it.
        writeScript(kDpkg, "printf 'abc\\000def\\n'; exit 0");
        const WorkerRun run = runWorker();

        QCOMPARE(run.reads.size(), 1);
        QCOMPARE(run.reads.first(), QStringList{"abc"});
    }

    void missingToolsAreReportedWithCode2()
    {
        // With dpkg gone, the report names dpkg; once pkexec is gone too, it names pkexec, so
        // pkexec is checked first. Both end in code 2 with no reads.
        QFile::remove(kDpkg);
        WorkerRun run = runWorker();
        QCOMPARE(run.retcodes, QList<int>{2});
        QCOMPARE(run.final, (QStringList{"Could not find application ", kDpkg}));

        QFile::remove(kPkexec);
        run = runWorker();
        QCOMPARE(run.retcodes, QList<int>{2});
        QCOMPARE(run.final, (QStringList{"Could not find application ", kPkexec}));
        QVERIFY(run.reads.isEmpty());
    }

    void aPkexecThatCannotRunIsReportedNotSwallowed()
    {
        writeScript(kDpkg, "exit 0");
        // pkexec exists but has no execute bit: the worker must end in 126 with a third entry
        // holding the start error, which begins with a newline.
        QVERIFY(QFile::setPermissions(kPkexec, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const WorkerRun run = runWorker();

        QCOMPARE(run.retcodes, QList<int>{126});
        QCOMPARE(run.final.size(), 3);
        QCOMPARE(run.final.mid(0, 2), (QStringList{"Could not start application ", kPkexec}));
        QVERIFY2(run.final.at(2).startsWith("\n") && run.final.at(2).size() > 1, qPrintable(run.final.at(2)));
    }

    void waitsWhileAnotherPackageManagerHoldsTheLocksAndNamesIt()
    {
        // pkexec notes whether the locks were still held when it was started.
        const QString tooEarly = system.path("pkexec-too-early"), held = system.path("held");
        // pkexec itself tries the frontend lock in the same admin directory and leaves the marker
        // file if it cannot take it.
        writeScript(kPkexec, "DPKG_ADMINDIR=" + QFile::encodeName(QString::fromStdString(system.settings().adminDir))
                                 + " " + HOLD_DPKG_LOCKS + " --try || touch " + tooEarly.toUtf8() + "\nexec \"$@\"");
        writeScript(kDpkg, "exit 0");
        QProcess holder;
        holder.setProcessEnvironment(system.lockHolderEnvironment());
        // Holds both locks for 1.5 s and creates held once they are taken; the worker starts only
        // after that file exists.
        holder.start(QStringLiteral(HOLD_DPKG_LOCKS), QStringList{"1.5", held});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY(QFile::exists(held));
        // The waiting message must name this pid.
        const qint64 holderPid = holder.processId();

        InstallWorker worker(nullptr, system.settings());
        QSignalSpy waiting(&worker, SIGNAL(waiting(const QString &)));
        QSignalSpy finished(&worker, SIGNAL(finished(int, const QStringList &)));
        worker.start();
        QVERIFY(worker.wait(30000));
        holder.waitForFinished();

        // Two waiting signals: the first names the holder by its process name and pid, the second
        // is empty once the locks are free.
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(waiting.first().at(0).toString(),
                 QStringLiteral("Waiting for another package manager to finish (unattended-upgr, process ")
                     + QString::number(holderPid) + QStringLiteral(")\u2026"));
        QCOMPARE(waiting.last().at(0).toString(), QString());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toInt(), 0);
        // The marker's absence shows that pkexec ran only after the holder let go.
        QVERIFY2(!QFile::exists(tooEarly), "pkexec started while the locks were held");
    }
};

QTEST_GUILESS_MAIN(InstallWorkerTest)
#include "install_worker_test.moc"
