#include "tqwiz.h"

#include "accessibility.h"
#include "install_page.h"
#include "intro_page.h"
#include "pictures.h"
#include "shared_names.h"

#include <QAbstractButton>
#include <QProcess>

#include <cstdlib>

// Made before main from a short constant: an allocation that fails there has nothing to save.
const QString szVersion = QString::fromLatin1(kAgentVersion); // NOLINT(cert-err58-cpp)

namespace {

const char kAgentProgram[] = "morrowlin-tesserak";
// What screen readers call the pictures: the product's emblem.
const char kPictureName[] = "Morrowlin Tesserak";
// Wide enough for the welcome title in common fonts; the height follows the watermark.
constexpr int kMinimumWindowWidth = 640;

} // namespace

tqwiz::tqwiz(QWidget *parent, const InstallSettings &settings)
    : QWizard(parent)
    , installSucceeded(false)
    , exitStatus(0)
    , settings(settings)
{
    if (installCheck())
        exit(0);

    setPage(Page_Intro, new IntroPage);
    setPage(Page_Install, new InstallPage(nullptr, settings));
    setStartId(Page_Intro);
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::HaveHelpButton, false);
    setPixmap(QWizard::LogoPixmap, pixmapForScreen(QString::fromLatin1(kLogoPicture)));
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
