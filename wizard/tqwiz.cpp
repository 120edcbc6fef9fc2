#include "tqwiz.h"

#include "accessibility.h"
#include "config_staging.h"
#include "exit_statuses.h"
#include "install_progress.h"
#include "install_record.h"
#include "installation.h"
#include "package_dependencies.h"
#include "package_manager_text.h"
#include "package_manager_wait.h"
#include "shared_names.h"
#include "userdata.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

// Made before main from a short constant: an allocation that fails there has nothing to save.
const QString szVersion = QString::fromLatin1(kAgentVersion); // NOLINT(cert-err58-cpp)

namespace {

const char kDebianMarker[] = "buntu";
const char kCliProgram[] = "kirra-cli";
const char kAgentProgram[] = "morrowlin-tesserak";
const char kSelfTestLine[] = "EC_generateKey_FIPS_consistancy_test: GOOD Signature Verify!";
const char kAbortedTitle[] = "Installation Aborted.";
const char kWatermark[] = ":/res/watermark.png";
const char kLogo[] = ":/res/logo.png";
// The window icon, in every size the resources carry: for task bars, docks and window lists.
const char kIconFiles[] = "icon_*.png";
// What screen readers call the pictures: the product's emblem.
const char kPictureName[] = "Morrowlin Tesserak";
// How often the worker looks at the package manager's progress while it says nothing.
constexpr int kProgressPollMs = 100;
constexpr int kStartTimeoutMs = 30000;
constexpr int kCheckFinishTimeoutMs = 30000;
// Longer words are broken anywhere in the output view: far wider than any view, far longer
// than any word of a package manager's messages.
constexpr int kLongestWordWrapped = 1000;
constexpr int kCheckSpacerWidth = 400;
// Wide enough for the welcome title in common fonts; the height follows the watermark.
constexpr int kMinimumWindowWidth = 640;
// Enough for any version text; a tool that prints megabytes must not keep the question from showing.
constexpr int kShownCheckOutput = 2000;

struct FileCloser {
    void operator()(FILE *file) const { fclose(file); }
};

/// Output bytes as text, ending at the first NUL byte as the tools' C strings would.
QString textUpToNul(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

/// The picture at path, drawn from its 2x version (path with "@2x" before ".png") on a
/// screen of twice the density or more, so that it stays sharp there.
QPixmap pixmapForScreen(const QString &path)
{
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QString sharper = path;
        sharper.insert(sharper.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
        QPixmap pixmap(sharper);
        if (!pixmap.isNull()) {
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    return QPixmap(path);
}

/// The window icon, at every size it comes in; each file's size is read from the file.
QIcon iconInEverySize()
{
    const QDir resources(QStringLiteral(":/res"));
    QIcon icon;
    for (const QString &file : resources.entryList(QStringList(QString::fromLatin1(kIconFiles)), QDir::Files))
        icon.addFile(resources.filePath(file));
    return icon;
}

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

/// At most limit characters of text, marked where it was cut.
QString shortened(const QString &text, int limit)
{
    return text.size() <= limit ? text : text.left(limit) + QStringLiteral(" ...");
}

} // namespace

// ---------------------------------------------------------------------------
// User-data trailer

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

// ---------------------------------------------------------------------------
// tqwiz

tqwiz::tqwiz(QWidget *parent, const InstallSettings &settings)
    : QWizard(parent)
    , installSucceeded(false)
    , exitStatus(0)
{
    if (installCheck())
        exit(0);

    setPage(Page_Intro, new IntroPage);
    setPage(Page_Install, new InstallPage(nullptr, settings));
    setStartId(Page_Intro);
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::HaveHelpButton, false);
    setPixmap(QWizard::LogoPixmap, pixmapForScreen(QString::fromLatin1(kLogo)));
    setWindowTitle(QStringLiteral("Morrowlin Tesserak ") + szVersion + QStringLiteral(" Setup"));
    setWindowIcon(iconInEverySize());
    setMinimumWidth(kMinimumWindowWidth);
    installSucceeded = false;
    connect(this, SIGNAL(currentIdChanged(int)), this, SLOT(currentIdChanged(int)));
}

void tqwiz::done(int result)
{
    // A running thread must not be destroyed, and dpkg must not be killed half way:
    // the window stays until the installation has ended.
    auto *installPage = qobject_cast<InstallPage *>(page(Page_Install));
    if (installPage && installPage->isInstalling() && !installPage->stopWaiting()) {
        installPage->showStillRunningNote();
        return;
    }
    if (installSucceeded)
        QProcess::startDetached(QString::fromLatin1(kAgentProgram), QStringList());
    QWizard::done(result);
}

bool tqwiz::installCheck()
{
    QProcess process(this);
    process.start(QString::fromLatin1(kCliProgram), QStringList() << QStringLiteral("-v"), QIODevice::ReadOnly);
    if (!process.waitForStarted(kStartTimeoutMs))
        return false;
    // A tool that never ends must not keep the wizard from appearing.
    if (!process.waitForFinished(kCheckFinishTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    QString output = textUpToNul(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;

    QMessageBox msgBox;
    if (output.contains(szVersion)) {
        msgBox.setWindowTitle(tr("Morrowlin Tesserak reinstall"));
        msgBox.setText(QStringLiteral("Do you want to reinstall the "));
    } else {
        msgBox.setWindowTitle(tr("Morrowlin Tesserak upgrade"));
        msgBox.setText(QStringLiteral("Do you want to upgrade from the existing"));
    }
    output.remove(QString::fromLatin1(kSelfTestLine));
    output.remove(QLatin1Char('\r'));
    output.remove(QLatin1Char('\n'));
    msgBox.setInformativeText(shortened(output, kShownCheckOutput));
    msgBox.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    msgBox.setDefaultButton(QMessageBox::Ok);
    msgBox.setIcon(QMessageBox::Warning);

    auto *spacer = new QSpacerItem(kCheckSpacerWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    auto *layout = static_cast<QGridLayout *>(msgBox.layout());
    layout->addItem(spacer, layout->rowCount(), 0, 1, layout->columnCount());

    if (msgBox.exec() == QMessageBox::Ok) {
        process.close();
        return false;
    }
    return true;
}

void tqwiz::showHelp() {}

void tqwiz::currentIdChanged(int id)
{
    // The wizard makes its picture labels when it first shows a page.
    namePictures(this, QString::fromLatin1(kPictureName));
    if (id != Page_Install)
        return;
    if (!installSucceeded)
        button(QWizard::FinishButton)->hide();
    else
        button(QWizard::CancelButton)->hide();
    button(QWizard::BackButton)->hide();
}

// ---------------------------------------------------------------------------
// IntroPage

IntroPage::IntroPage(QWidget *parent)
    : QWizardPage(parent)
{
    setTitle(QStringLiteral("Welcome to the Quarvo Networks\nMorrowlin Tesserak ") + szVersion
             + QStringLiteral(" \nSetup Wizard"));
    setPixmap(QWizard::WatermarkPixmap, pixmapForScreen(QString::fromLatin1(kWatermark)));

    auto *label
        = new QLabel(QStringLiteral("This Setup Wizard will install Quarvo Networks Morrowlin Tesserak ") + szVersion
                     + QStringLiteral(" on your computer. Click Next to continue or Cancel to exit the "
                                      "Setup Wizard."));
    label->setWordWrap(true);

    auto *layout = new QVBoxLayout;
    layout->addWidget(label);
    setLayout(layout);
}

void IntroPage::initializePage() {}

int IntroPage::nextId() const
{
    return tqwiz::Page_Install;
}

// ---------------------------------------------------------------------------
// InstallPage

InstallPage::InstallPage(QWidget *parent, const InstallSettings &settings)
    : QWizardPage(parent)
    , worker(nullptr)
    , workerStarted(false)
    , shownEntries(0)
    , recordedEntries(0)
    , settings(settings)
{
    setTitle(QStringLiteral("Installing.."));
    setPixmap(QWizard::WatermarkPixmap, pixmapForScreen(QString::fromLatin1(kWatermark)));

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
    // In the current directory, which the wizard inherits from the launcher.
    const QString configPath = QStringLiteral("./") + QString::fromLatin1(kConfigFileName);
    if (!record) {
        record.reset(new InstallRecord(
            "graphical mode", std::vector<std::string>{QCoreApplication::applicationFilePath().toStdString()}));
        installation.reset(new Installation(settings, *record));
    }
    if (!QFile::exists(configPath)) {
        QMessageBox::critical(this, kAbortedTitle,
                              "File not found.Failed locating required configuration file: .agent.conf.",
                              QMessageBox::Ok);
        QMessageBox::critical(this, kAbortedTitle, QStringLiteral("config_file_path=%1").arg(configPath),
                              QMessageBox::Ok);
        record->note("configuration " + configPath.toStdString() + " not found");
        endProcess(kConfigUnusableStatus);
    }
    if (!workerStarted && !dependenciesMet())
        return;
    // Run as root (from a root terminal), another user's file is not taken; as the desktop
    // user, the file is the user's own to choose.
    const TrustedOwners trusted = trusted_owners(uid_t(-1));
    ConfigFile config = installation->open_configuration(QFile::encodeName(configPath).toStdString(),
                                                         geteuid() == 0 ? &trusted : nullptr);
    QString problem;
    if (config.refusal == ConfigRefusal::CannotOpen)
        problem = QString::fromLocal8Bit(strerror(config.error));
    else if (config.refusal != ConfigRefusal::None)
        problem = QStringLiteral("it ") + QString::fromStdString(refusal_text(config.refusal, config.error));
    // Copied from the very file checked, into a new owner-only file renamed into place.
    else if (const int error = installation->stage_configuration(config))
        problem = QString::fromLocal8Bit(strerror(error));
    if (!problem.isEmpty()) {
        QMessageBox::critical(this, kAbortedTitle,
                              // Concatenated: the several-argument arg() needs Qt 5.14.
                              QStringLiteral("The configuration ") + configPath
                                  + QStringLiteral(" could not be staged to ")
                                  + QString::fromStdString(settings.stagedConfigPath) + QStringLiteral(": ") + problem
                                  + QStringLiteral("."),
                              QMessageBox::Ok);
        endProcess(kConfigUnusableStatus);
    }

    if (!workerStarted) {
        workerStarted = true;
        setAnnouncedTitle(title());
        wizard()->setCursor(Qt::BusyCursor);
        worker = new InstallWorker(this, settings);
        connect(worker, SIGNAL(dataRead(const QStringList &)), this, SLOT(process_readData(const QStringList &)),
                Qt::AutoConnection);
        connect(worker, SIGNAL(finished(int, const QStringList &)), this,
                SLOT(process_finished(int, const QStringList &)), Qt::AutoConnection);
        connect(worker, SIGNAL(waiting(const QString &)), this, SLOT(process_waiting(const QString &)),
                Qt::AutoConnection);
        connect(worker, SIGNAL(progressed(int, bool)), this, SLOT(showProgress(int, bool)), Qt::AutoConnection);
        worker->start();
    }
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
    worker->wait(); // ends within one look at the locks
    // Nothing was installed: the staged secret does not stay in /tmp either.
    installation->abandon("cancelled while waiting for the package manager");
    keepRecord(0);
    return true;
}

bool InstallPage::dependenciesMet()
{
    const std::vector<std::string> unmet = installation->unmet_dependencies(settings.packagePath);
    if (unmet.empty())
        return true;
    const UnmetDependencyText text = unmet_dependency_text(unmet);
    const QString needs = QStringLiteral("\n") + QString::fromStdString(text.needs);
    const QString remedy
        = QStringLiteral("\n") + QString::fromStdString(text.remedy) + QStringLiteral(". Nothing was installed.");
    recordedEntries = 2; // the dependency step has noted them already
    process_finished(kMissingDependencyStatus, QStringList() << needs << remedy);
    return false;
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

void InstallPage::recordEntries(const QStringList &ss)
{
    for (int i = recordedEntries; i < ss.size(); ++i)
        record->output(ss.at(i).toStdString());
    recordedEntries = ss.size();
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

void InstallPage::endProcess(int status)
{
    keepRecord(status);
    exit(status);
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
    recordEntries(ss);
}

void InstallPage::process_finished(int retcode, const QStringList &ss)
{
    label->clear();
    wizard()->unsetCursor();
    // A failure stops the bar where it was; it never claims the whole work done.
    showProgress(retcode == 0 ? 100 : std::max(progressBar->value(), 0), false);
    recordEntries(ss);
    if (retcode == kBusyStatus)
        installation->abandon("the package manager stayed busy");
    else if (retcode != kMissingDependencyStatus)
        installation->package_manager_ended(retcode);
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

// ---------------------------------------------------------------------------
// InstallWorker

/// What the worker says while another package manager holds dpkg's locks; reports through its signals.
class WorkerWatcher : public PackageManagerWatcher
{
public:
    WorkerWatcher(InstallWorker &worker, QStringList &ss)
        : worker_(worker)
        , ss_(ss)
    {}

    bool announced() const { return announced_; }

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
        emit worker_.finished(kBusyStatus, ss_);
    }

private:
    InstallWorker &worker_;
    QStringList &ss_;
    bool announced_ = false;
};

InstallWorker::InstallWorker(QObject *parent, const InstallSettings &settings)
    : QThread(parent)
    , stage(Preparing)
    , settings(settings)
{}

bool InstallWorker::cancelBeforeInstalling()
{
    return stage.testAndSetOrdered(Preparing, Cancelled) || stage.loadAcquire() == Cancelled;
}

bool InstallWorker::waitForPackageManager(QStringList &ss)
{
    // Root's locks cannot be taken as the desktop user: watched until they are free.
    WorkerWatcher watcher(*this, ss);
    const PackageManagerWait wait = wait_for_package_manager(settings, LockMode::Watch, watcher);
    if (wait.outcome != PackageManagerWait::Free)
        return false;
    if (watcher.announced())
        emit waiting(QString());
    return true;
}

InstallWorker::~InstallWorker()
{
    // The wizard refuses to close while installing; this covers any other way out.
    wait();
}

void InstallWorker::run()
{
    program.clear();
    arguments.clear();
    QStringList ss;

    const auto missingTool = [&](const std::string &path) {
        ss << QStringLiteral("Could not find application ") << QString::fromStdString(path);
        emit finished(kMissingToolStatus, ss);
    };

    if (!QFile::exists(QString::fromStdString(settings.pkexecPath))) {
        missingTool(settings.pkexecPath);
        return;
    }
    program = QString::fromStdString(settings.pkexecPath);

    const QString packagePath = QString::fromStdString(settings.packagePath);
    if (packagePath.indexOf(QLatin1String(kDebianMarker)) >= 0) {
        if (!QFile::exists(QString::fromStdString(settings.dpkgPath))) {
            missingTool(settings.dpkgPath);
            return;
        }
        arguments << QString::fromStdString(settings.dpkgPath) << QStringLiteral("--force-all") << QStringLiteral("-D1")
                  << QStringLiteral("-i");
    } else {
        if (!QFile::exists(QString::fromStdString(settings.rpmPath))) {
            missingTool(settings.rpmPath);
            return;
        }
        arguments << QString::fromStdString(settings.rpmPath) << QStringLiteral("-Uvh");
    }
    arguments << packagePath;

    // dpkg itself would give up at once on a lock held by the automatic upgrades.
    if (!waitForPackageManager(ss))
        return;
    // Past this point Cancel no longer ends the wizard: the package manager runs to its end.
    if (!stage.testAndSetOrdered(Preparing, Installing))
        return;

    // dpkg's status lines go to standard error with its messages (pkexec passes on no other
    // descriptor): they tell the progress, and are kept out of what the page shows.
    QStringList command = arguments;
    if (command.first() == QString::fromStdString(settings.dpkgPath)) {
        command.insert(1, QStringLiteral("--status-fd"));
        command.insert(2, QStringLiteral("2"));
    }
    QProcess process;
    process.start(program, command, QIODevice::ReadOnly);
    if (!process.waitForStarted(kStartTimeoutMs)) {
        // Reported, so the page leaves "Installing.." instead of waiting for ever.
        ss << QStringLiteral("Could not start application ") << program << QStringLiteral("\n") + process.errorString();
        emit finished(kStartFailedStatus, ss);
        return;
    }

    InstallProgress progress(QString::fromLatin1(kPackageName));
    const auto takeStandardError = [&] {
        if (progress.take(process.readAllStandardError()))
            emit progressed(progress.percent(), progress.busy());
    };
    // Standard output as it comes, one entry each read; standard error looked at meanwhile
    // for the progress alone, so that a quiet post-install script still moves the bar.
    for (;;) {
        const bool read = process.waitForReadyRead(kProgressPollMs);
        takeStandardError();
        if (read) {
            ss << textUpToNul(process.readAllStandardOutput());
            emit dataRead(ss);
        } else if (process.state() == QProcess::NotRunning) {
            break;
        }
    }
    process.waitForFinished(-1);
    ss << textUpToNul(process.readAllStandardOutput());
    takeStandardError();
    ss << textUpToNul(progress.otherText());

    const int exitCode = process.exitCode();
    if (exitCode == 0) {
        ss << QStringLiteral("\nInstallation Finished");
    } else {
        ss << QStringLiteral("\nError Code:%1").arg(exitCode);
        ss << QStringLiteral("\nApplication: %1").arg(program);
        ss << QStringLiteral("\nArguments: %2").arg(arguments.join(QLatin1Char(';')));
    }
    emit finished(exitCode, ss);
    process.close();
}
