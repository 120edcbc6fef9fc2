#pragma once

// The wizard's second and last page: it takes and stages the configuration,
// runs the install worker, and shows the package manager's output, its
// progress and the result. It keeps the record of the installation.

#include "install_settings.h"

#include <QString>
#include <QStringList>
#include <QWizardPage>

#include <memory>

class Announcer;
class InstallRecord;
class Installation;
struct InstallResult;
class InstallWorker;
class QLabel;
class QProgressBar;
class QTextEdit;

class InstallPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit InstallPage(QWidget *parent = nullptr, const InstallSettings &settings = default_install_settings());
    ~InstallPage() override;

    void initializePage() override;
    int nextId() const override;

    /// True from the start of the worker until its thread has ended.
    bool isInstalling() const;
    /// Ends a wait for another package manager before anything was installed; false once
    /// the installation itself has started (it must then run to its end).
    bool stopWaiting();
    /// Tells the user why the wizard does not close yet.
    void showStillRunningNote();

    /// Where the records of the user's installations are kept: $XDG_STATE_HOME, else ~/.local/state.
    static QString recordDirectory();

private slots:
    void process_readData(const QStringList &ss);
    void process_finished(int retcode, const QStringList &ss);
    void process_waiting(const QString &what);
    /// The progress bar at percent, or moving to and fro while nobody can tell how long.
    void showProgress(int percent, bool busy);

private:
    /// Says why the page's part of the installation ended it: the configuration refused or not
    /// staged (the wizard ends), or a dependency missing (the page in its failed state).
    void refuse(const InstallResult &result, const QString &configPath);
    /// Says why the configuration is not installed, and ends the wizard.
    void refuseConfiguration(const QString &configPath, const QString &problem);
    /// Adds entry to the output view as a paragraph of its own.
    void appendEntry(const QString &entry);
    /// Appends the record to the user's record file; says so on the page when it cannot.
    void keepRecord(int status);
    /// Ends the wizard with status once the boxes are closed, keeping the record first.
    void endWizard(int status);
    /// Sets the page title and says it to screen readers.
    void setAnnouncedTitle(const QString &title);

    QLabel *label;
    QProgressBar *progressBar;
    QTextEdit *outputView;
    Announcer *announcer;
    InstallWorker *worker;
    bool workerStarted;
    int shownEntries; ///< entries of the worker's list already in outputView
    InstallSettings settings;
    std::unique_ptr<InstallRecord> record;
    std::unique_ptr<Installation> installation;
};
