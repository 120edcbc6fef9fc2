#include "install_page.h"

#include "accessibility.h"
#include "exit_statuses.h"
#include "install_record.h"
#include "install_worker.h"
#include "installation.h"
#include "package_dependencies.h"
#include "pictures.h"
#include "shared_names.h"
#include "tqwiz.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const char kAbortedTitle[] = "Installation Aborted.";
// Longer words are broken anywhere in the output view: far wider than any view, far longer
// than any word of a package manager's messages.
constexpr int kLongestWordWrapped = 1000;

/// The length of the longest run of text without a blank or a line break.
int longestWord(const QString &text)
{
    int longest = 0;
    int current = 0;
    for (const QChar c : text) {
        current = c.isSpace() ? 0 : current + 1;
        longest = std::max(longest, current);
    }
    return longest;
}

} // namespace

InstallPage::InstallPage(QWidget *parent, const InstallSettings &settings)
    : QWizardPage(parent)
    , worker(nullptr)
    , workerStarted(false)
    , shownEntries(0)
    , settings(settings)
{
    setTitle(QStringLiteral("Installing.."));
    setPixmap(QWizard::WatermarkPixmap, pixmapForScreen(QString::fromLatin1(kWatermarkPicture)));

    label = new QLabel;
    label->setWordWrap(true);
    label->setAccessibleName(QStringLiteral("Installation status"));
    progressBar = new QProgressBar;
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setAccessibleName(QStringLiteral("Installation progress"));
    outputView = new QTextEdit;
    outputView->setReadOnly(true);
    outputView->setAccessibleName(QStringLiteral("Package manager output"));
    // Readable line by line from the keyboard, and visibly focused.
    outputView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    outputView->setTabChangesFocus(true);
    showFocusOn(outputView);
    announcer = new Announcer(this);

    auto *layout = new QVBoxLayout;
    layout->addWidget(label);
    layout->addWidget(progressBar);
    layout->addWidget(outputView);
    setLayout(layout);
}

// Out of line: the record and the installation are complete types only here.
InstallPage::~InstallPage() = default;

void InstallPage::initializePage()
{
    if (!record) {
        record.reset(new InstallRecord(
            "graphical mode", std::vector<std::string>{QCoreApplication::applicationFilePath().toStdString()}));
        installation.reset(new Installation(settings, *record));
    }
    // Once the worker has the installation, the page has nothing more to take or stage.
    if (workerStarted)
        return;
    ChecksOnly checksOnly;
    const InstallRequest request = wizard_install_request(settings);
    const InstallResult checked = installation->run(request, checksOnly);
    if (checked.step != InstallResult::HandedOver) {
        refuse(checked, QString::fromStdString(request.configPath));
        return;
    }
    workerStarted = true;
    setAnnouncedTitle(title());
    wizard()->setCursor(Qt::BusyCursor);
    worker = new InstallWorker(this, settings, installation.get());
    connect(worker, SIGNAL(dataRead(const QStringList &)), this, SLOT(process_readData(const QStringList &)),
            Qt::AutoConnection);
    connect(worker, SIGNAL(finished(int, const QStringList &)), this, SLOT(process_finished(int, const QStringList &)),
            Qt::AutoConnection);
    connect(worker, SIGNAL(waiting(const QString &)), this, SLOT(process_waiting(const QString &)), Qt::AutoConnection);
    connect(worker, SIGNAL(progressed(int, bool)), this, SLOT(showProgress(int, bool)), Qt::AutoConnection);
    worker->start();
}

void InstallPage::refuse(const InstallResult &result, const QString &configPath)
{
    if (result.step == InstallResult::ConfigRefused && result.refusal == ConfigRefusal::CannotOpen
        && result.error == ENOENT) {
        QMessageBox::critical(this, kAbortedTitle,
                              "File not found.Failed locating required configuration file: .agent.conf.",
                              QMessageBox::Ok);
        QMessageBox::critical(this, kAbortedTitle, QStringLiteral("config_file_path=%1").arg(configPath),
                              QMessageBox::Ok);
        endWizard(kConfigUnusableStatus);
    } else if (result.step == InstallResult::ConfigRefused) {
        refuseConfiguration(configPath, result.refusal == ConfigRefusal::CannotOpen
                                            ? QString::fromLocal8Bit(strerror(result.error))
                                            : QStringLiteral("it ")
                                                  + QString::fromStdString(refusal_text(result.refusal, result.error)));
    } else if (result.step == InstallResult::Unmet) {
        const UnmetDependencyText text = unmet_dependency_text(result.lines);
        const QString needs = QStringLiteral("\n") + QString::fromStdString(text.needs);
        const QString remedy
            = QStringLiteral("\n") + QString::fromStdString(text.remedy) + QStringLiteral(". Nothing was installed.");
        process_finished(kMissingDependencyStatus, QStringList() << needs << remedy);
    } else if (result.step == InstallResult::NotStaged) {
        refuseConfiguration(configPath, QString::fromLocal8Bit(strerror(result.error)));
    }
}

void InstallPage::refuseConfiguration(const QString &configPath, const QString &problem)
{
    QMessageBox::critical(this, kAbortedTitle,
                          // Concatenated: the several-argument arg() needs Qt 5.14.
                          QStringLiteral("The configuration ") + configPath + QStringLiteral(" could not be staged to ")
                              + QString::fromStdString(settings.stagedConfigPath) + QStringLiteral(": ") + problem
                              + QStringLiteral("."),
                          QMessageBox::Ok);
    endWizard(kConfigUnusableStatus);
}

int InstallPage::nextId() const
{
    return -1;
}

bool InstallPage::isInstalling() const
{
    return worker && !worker->isFinished();
}

void InstallPage::appendEntry(const QString &entry)
{
    // Qt lays out a word wider than the view by measuring the rest of the word for every line
    // it fills, which grows with the square of the word's length: a read of output without
    // blanks (base64, a progress bar) makes one word of up to 64 KiB. Such output is broken
    // anywhere from then on, as the word itself was anyway, and costs time in proportion.
    if (outputView->wordWrapMode() != QTextOption::WrapAnywhere && longestWord(entry) > kLongestWordWrapped)
        outputView->setWordWrapMode(QTextOption::WrapAnywhere);
    outputView->append(entry);
}

bool InstallPage::stopWaiting()
{
    if (!worker || !worker->cancelBeforeInstalling())
        return false;
    // Ends within one look at the locks; nothing was installed, and the staged secret is gone.
    worker->wait();
    keepRecord(0);
    return true;
}

void InstallPage::process_waiting(const QString &what)
{
    label->setText(what);
    // Waiting for another package manager: nobody can tell for how long.
    showProgress(progressBar->value() < 0 ? 0 : progressBar->value(), !what.isEmpty());
}

void InstallPage::showProgress(int percent, bool busy)
{
    if (busy) {
        progressBar->setRange(0, 0);
        return;
    }
    progressBar->setRange(0, 100);
    progressBar->setValue(percent);
}

void InstallPage::setAnnouncedTitle(const QString &title)
{
    setTitle(title);
    announcer->announce(title);
}

void InstallPage::showStillRunningNote()
{
    label->setText(QStringLiteral("The installation is still running. The wizard can be closed when it has "
                                  "finished."));
}

QString InstallPage::recordDirectory()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    // A relative state directory is not one: as for other desktop programs, the default holds.
    const QString base
        = state.startsWith('/') ? QFile::decodeName(state) : QDir::homePath() + QStringLiteral("/.local/state");
    return base + QLatin1Char('/') + QString::fromLatin1(kUserRecordDirectoryName);
}

void InstallPage::keepRecord(int status)
{
    record->finish(status);
    const RecordPlace place{QFile::encodeName(recordDirectory()).toStdString(), kRecordFileName, 0700, 0600};
    const std::string why = append_record(place, record->text());
    if (!why.empty())
        label->setText(QStringLiteral("The record of this installation could not be written (")
                       + QString::fromLocal8Bit(why.c_str()) + QStringLiteral(")."));
    else if (status != 0)
        label->setText(QStringLiteral("A record of this installation is in ") + recordDirectory() + QLatin1Char('/')
                       + QString::fromLatin1(kRecordFileName) + QLatin1Char('.'));
}

void InstallPage::endWizard(int status)
{
    keepRecord(status);
    static_cast<tqwiz *>(wizard())->exitStatus = status;
    // After initializePage() has returned to the wizard, which then closes as Cancel would.
    QMetaObject::invokeMethod(wizard(), "reject", Qt::QueuedConnection);
}

void InstallPage::process_readData(const QStringList &ss)
{
    // The worker only ever appends to its list: what is shown already stays, and only the
    // new entries are added, so the cost grows with the output, not with its square.
    if (ss.size() < shownEntries) {
        outputView->clear();
        shownEntries = 0;
    }
    for (int i = shownEntries; i < ss.size(); ++i) {
        QString entry = ss.at(i);
        entry.remove(QLatin1Char('\n'));
        appendEntry(entry);
    }
    shownEntries = ss.size();
}

void InstallPage::process_finished(int retcode, const QStringList &ss)
{
    label->clear();
    wizard()->unsetCursor();
    // A failure stops the bar where it was; it never claims the whole work done.
    showProgress(retcode == 0 ? 100 : std::max(progressBar->value(), 0), false);
    if (retcode != 0) {
        // The launcher learns of the failure from the wizard's exit status.
        static_cast<tqwiz *>(wizard())->exitStatus = retcode;
        outputView->insertPlainText(QStringLiteral("Failed with error :") + QString::number(retcode));
        for (const QString &entry : ss)
            appendEntry(entry);
        setAnnouncedTitle(QStringLiteral("Failed."));
        wizard()->button(QWizard::CancelButton)->show();
        wizard()->button(QWizard::FinishButton)->hide();
        // Return then does what is left to do: close.
        if (auto *cancel = qobject_cast<QPushButton *>(wizard()->button(QWizard::CancelButton)))
            cancel->setDefault(true);
        keepRecord(retcode);
        return;
    }
    static_cast<tqwiz *>(wizard())->installSucceeded = true;
    outputView->append(QStringLiteral("Installation Succesful."));
    setAnnouncedTitle(QStringLiteral("Finished."));
    wizard()->button(QWizard::CancelButton)->hide();
    wizard()->button(QWizard::FinishButton)->show();
    if (auto *finish = qobject_cast<QPushButton *>(wizard()->button(QWizard::FinishButton)))
        finish->setDefault(true);
    keepRecord(0);
}
