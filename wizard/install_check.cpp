/*
 * Asks the installed agent's tool for its version and, when the tool starts, finishes in time and
 * exits normally with code 0, shows a warning box offering a reinstall (output contains szVersion)
 * or an upgrade. Returns true only when that box is answered with something other than Ok.
 */
#include "tqwiz.h"

#include "output_text.h"
#include "shared_names.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QProcess>
#include <QSpacerItem>

// The existing-installation check: the installed agent's tool asked for its version.

namespace {

const char kCliProgram[] = "kirra-cli";
const char kSelfTestLine[] = "EC_generateKey_FIPS_consistancy_test: GOOD Signature Verify!";
constexpr int kCheckSpacerWidth = 400;
// Enough for any version text; a tool that prints megabytes must not keep the question from showing.
constexpr int kShownCheckOutput = 2000;

/// At most limit characters of text, marked where it was cut.
QString shortened(const QString &text, int limit)
{
    // E.g. 2500 characters with limit 2000 give the first 2000 followed by " ...".
    return text.size() <= limit ? text : text.left(limit) + QStringLiteral(" ...");
}

} // namespace

bool tqwiz::installCheck()
{
    QProcess process(this);
    process.start(QString::fromLatin1(kCliProgram), QStringList() << QStringLiteral("-v"), QIODevice::ReadOnly);
    if (!process.waitForStarted(kProgramStartMilliseconds))
        return false;
    // A tool that hangs is killed and reaped, and the check returns false as if nothing were
    // installed.
    if (!process.waitForFinished(settings.queryMilliseconds)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // Read before the status check, since the version test and the shown text both need it.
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
    // The self-test line and the line breaks are left out of what the box shows.
    output.remove(QString::fromLatin1(kSelfTestLine));
    output.remove(QLatin1Char('\r'));
    output.remove(QLatin1Char('\n'));
    msgBox.setInformativeText(shortened(output, kShownCheckOutput));
    msgBox.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    msgBox.setDefaultButton(QMessageBox::Ok);
    msgBox.setIcon(QMessageBox::Warning);

    auto *spacer = new QSpacerItem(kCheckSpacerWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    auto *layout = static_cast<QGridLayout *>(msgBox.layout());
    // A new bottom row spanning every column keeps the box at least 400 pixels wide.
    layout->addItem(spacer, layout->rowCount(), 0, 1, layout->columnCount());

    // Ok gives false, as does every failure before the box was shown.
    if (msgBox.exec() == QMessageBox::Ok) {
        process.close();
        return false;
    }
    return true;
}
