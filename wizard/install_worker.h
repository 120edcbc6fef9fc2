#pragma once

// The background thread that installs the native package through pkexec: the
// install engine's flow from the tools to the outcome, with the package
// manager run and read here. It reports only through its signals, each with
// its own copy of the message list.

#include "install_settings.h"
#include "installation.h"
#include "package_command.h"

#include <QAtomicInt>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

class InstallRecord;

/// The package manager through pkexec: dpkg for a path with the Debian marker, else rpm.
PackageCommand wizard_package_command(const InstallSettings &settings);

/// The wizard's installation, in the order its parts act: the page takes, checks and stages
/// ./.agent.conf and hands over to the worker, which checks the tools and runs the package manager.
InstallRequest wizard_install_request(const InstallSettings &settings);

class InstallWorker : public QThread
{
    Q_OBJECT

public:
    /// installation: the page's, which staged the configuration and keeps the record; the
    /// worker notes into it only while it runs. Without one, the worker keeps its own.
    explicit InstallWorker(QObject *parent, const InstallSettings &settings = default_install_settings(),
                           Installation *installation = nullptr);
    ~InstallWorker() override;

    /// Called from the GUI thread: the worker ends without installing, if it has not yet
    /// started the package manager. True when it will.
    bool cancelBeforeInstalling();

signals:
    void dataRead(const QStringList &ss);
    void finished(int retcode, const QStringList &ss);
    /// What the worker waits for before it can install ("Waiting for ..."), empty once it no longer does.
    void waiting(const QString &what);
    /// How far the package manager has got: percent of the work, and whether a script runs now.
    void progressed(int percent, bool busy);

protected:
    void run() override;

private:
    friend class WorkerFrontEnd;

    enum Stage { Preparing, Installing, Cancelled };
    QAtomicInt stage;               ///< the one value both threads touch: who gets to decide first
    const InstallSettings settings; ///< read only, by both threads
    std::unique_ptr<InstallRecord> ownRecord;
    std::unique_ptr<Installation> ownInstallation;
    Installation *installation;

    // The command as the engine names it, written only within run(), once it reaches the package manager.
    QString program;
    QStringList arguments;
};
