#include "install_worker.h"

#include "exit_statuses.h"
#include "install_progress.h"
#include "install_record.h"
#include "installation.h"
#include "output_text.h"
#include "package_manager_text.h"
#include "shared_names.h"

#include <QProcess>

#include <string>
#include <vector>

namespace {

const char kDebianMarker[] = "buntu";
// How often the worker looks at the package manager's progress while it says nothing.
constexpr int kProgressPollMs = 100;

} // namespace

PackageCommand wizard_package_command(const InstallSettings &settings)
{
    PackageCommand command;
    command.packagePath = settings.packagePath;
    command.kind = package_kind(settings.packagePath, {{kDebianMarker, PackageKind::Deb}}, PackageKind::Rpm);
    if (command.kind == PackageKind::Deb) {
        command.tools = {settings.pkexecPath, settings.dpkgPath};
        command.arguments = {settings.pkexecPath, settings.dpkgPath, "--force-all", "-D1", "-i"};
    } else {
        command.tools = {settings.pkexecPath, settings.rpmPath};
        command.arguments = {settings.pkexecPath, settings.rpmPath, "-Uvh"};
    }
    command.arguments.push_back(settings.packagePath);
    command.shown = joined(command.arguments, " ");
    return command;
}

InstallRequest wizard_install_request(const InstallSettings &settings)
{
    static const std::vector<InstallStep> order{InstallStep::Configuration, InstallStep::Dependencies,
                                                InstallStep::Staging,       InstallStep::HandOver,
                                                InstallStep::Tools,         InstallStep::PackageManager};
    // As the desktop user, the file is the user's own to choose; run as root (from a root
    // terminal), another user's file is not taken. The wizard's own file is ours: no owner to add.
    return {wizard_package_command(settings),
            std::string("./") + kConfigFileName,
            this_caller(uid_t(-1)),
            LockMode::Watch,
            OutcomeWords::Wizard,
            order};
}

/// The worker's part of the installation: what it says while another package manager holds
/// dpkg's locks, and the package manager started, read and waited for on this thread.
class WorkerFrontEnd : public InstallFrontEnd
{
public:
    WorkerFrontEnd(InstallWorker &worker, QStringList &ss)
        : worker_(worker)
        , ss_(ss)
    {}

    int stop_requested() override { return worker_.stage.loadAcquire() == InstallWorker::Cancelled ? 1 : 0; }

    void waiting(const LockHolder &holder, int) override
    {
        announced_ = true;
        emit worker_.waiting(QString::fromLocal8Bit(waiting_text(holder).c_str()) + QStringLiteral("\u2026"));
    }

    void still_waiting(const LockHolder &, int) override {}

    void gave_up(const LockHolder &holder, int limitSeconds) override
    {
        ss_ << QStringLiteral("\n") + QString::fromLocal8Bit(still_busy_text(limitSeconds, holder).c_str());
    }

    bool begin_installing() override
    {
        if (announced_)
            emit worker_.waiting(QString());
        // Past this point Cancel no longer ends the wizard: the package manager runs to its end.
        return worker_.stage.testAndSetOrdered(InstallWorker::Preparing, InstallWorker::Installing);
    }

    PackageManagerRun run_package_manager(const PackageCommand &command, bool) override;

private:
    /// One read of output: shown, and kept in the record.
    void add(const QString &entry)
    {
        ss_ << entry;
        worker_.installation->record().output(entry.toStdString());
    }

    InstallWorker &worker_;
    QStringList &ss_;
    bool announced_ = false;
};

PackageManagerRun WorkerFrontEnd::run_package_manager(const PackageCommand &command, bool)
{
    // The engine's command as the worker keeps it, with what running it here adds: dpkg's
    // status lines on standard error with its messages (pkexec passes on no other descriptor).
    // They tell the progress, and are kept out of what the page shows.
    worker_.program = QString::fromStdString(command.arguments.front());
    for (size_t i = 1; i < command.arguments.size(); ++i)
        worker_.arguments << QString::fromStdString(command.arguments[i]);
    QStringList runArguments = worker_.arguments;
    if (command.kind == PackageKind::Deb) {
        runArguments.insert(1, QStringLiteral("--status-fd"));
        runArguments.insert(2, QStringLiteral("2"));
    }
    QProcess process;
    process.start(worker_.program, runArguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(kProgramStartMilliseconds))
        // Reported, so the page leaves "Installing.." instead of waiting for ever.
        return {kStartFailedStatus, kStartFailedStatus, 0, process.errorString().toStdString()};

    InstallProgress progress(QString::fromLatin1(kPackageName));
    const auto takeStandardError = [&] {
        if (progress.take(process.readAllStandardError()))
            emit worker_.progressed(progress.percent(), progress.busy());
    };
    // Standard output as it comes, one entry each read; standard error looked at meanwhile
    // for the progress alone, so that a quiet post-install script still moves the bar.
    for (;;) {
        const bool read = process.waitForReadyRead(kProgressPollMs);
        takeStandardError();
        if (read) {
            add(textUpToNul(process.readAllStandardOutput()));
            emit worker_.dataRead(ss_);
        } else if (process.state() == QProcess::NotRunning) {
            break;
        }
    }
    process.waitForFinished(-1);
    add(textUpToNul(process.readAllStandardOutput()));
    takeStandardError();
    add(textUpToNul(progress.otherText()));
    // Killed by a signal (Qt then gives the signal as the exit code): 128 + the signal, as text mode says it.
    const int status = process.exitStatus() == QProcess::CrashExit ? 128 + process.exitCode() : process.exitCode();
    process.close();
    return {status, status, 0, std::string()};
}

InstallWorker::InstallWorker(QObject *parent, const InstallSettings &settings, Installation *installation)
    : QThread(parent)
    , stage(Preparing)
    , settings(settings)
    , installation(installation)
{
    if (!installation) {
        ownRecord.reset(new InstallRecord("graphical mode", {}));
        ownInstallation.reset(new Installation(settings, *ownRecord));
        this->installation = ownInstallation.get();
    }
}

InstallWorker::~InstallWorker()
{
    // The wizard refuses to close while installing; this covers any other way out.
    wait();
}

bool InstallWorker::cancelBeforeInstalling()
{
    return stage.testAndSetOrdered(Preparing, Cancelled) || stage.loadAcquire() == Cancelled;
}

void InstallWorker::run()
{
    program.clear();
    arguments.clear();
    QStringList ss;

    const InstallRequest request = wizard_install_request(settings);
    // dpkg itself would give up at once on a lock held by the automatic upgrades: root's
    // locks, which the desktop user cannot take, are watched until they are free.
    WorkerFrontEnd frontEnd(*this, ss);
    const InstallResult result = installation->run(request, frontEnd, after_hand_over(request.order));
    if (result.step == InstallResult::MissingTool) {
        ss << QStringLiteral("Could not find application ") << QString::fromStdString(result.missingTool);
        emit finished(kMissingToolStatus, ss);
        return;
    }
    if (result.step == InstallResult::Interrupted)
        return;
    for (const std::string &line : result.lines)
        ss << QString::fromStdString(line);
    emit finished(result.status, ss);
}
