#include "install_progress.h"

#include <QList>

#include <algorithm>

namespace {

// The share of the whole work done when dpkg reaches each stage of the package.
constexpr int kPreparing = 10;
constexpr int kUnpacking = 25;
constexpr int kUnpacked = 55;
constexpr int kSettingUp = 65;
constexpr int kInstalled = 90;
constexpr int kTriggers = 95;

/// "morrowlin-tesserak:amd64" or "morrowlin-tesserak": the name without the architecture.
QByteArray packageOf(const QByteArray &field)
{
    const int colon = field.indexOf(':');
    return colon < 0 ? field : field.left(colon);
}

} // namespace

InstallProgress::InstallProgress(const QString &packageName)
    : package_(packageName.toUtf8())
{}

bool InstallProgress::take(const QByteArray &bytes)
{
    partial_ += bytes;
    bool changed = false;
    for (int end = partial_.indexOf('\n'); end >= 0; end = partial_.indexOf('\n')) {
        const QByteArray line = partial_.left(end);
        partial_.remove(0, end + 1);
        if (takeLine(line))
            changed = true;
    }
    return changed;
}

QByteArray InstallProgress::otherText() const
{
    return other_ + partial_;
}

bool InstallProgress::takeLine(const QByteArray &line)
{
    // "status: PACKAGE[:ARCH]: STATE" and "processing: ACTION: PACKAGE[:ARCH]".
    const bool status = line.startsWith("status: ");
    if (!status && !line.startsWith("processing: ")) {
        other_ += line + '\n';
        return false;
    }
    const QList<QByteArray> fields = line.mid(line.indexOf(' ') + 1).split(' ');
    if (fields.size() < 2)
        return false;
    const QByteArray what = status ? fields.last() : fields.first();
    // The one package given to dpkg -i is named by its file, or by its name.
    const bool ours
        = what == "install:" || what == "upgrade:" || packageOf(status ? fields.first() : fields.last()) == package_;
    int nextPercent = percent_;
    bool nextBusy = busy_;
    if (!ours) {
        // Triggers of other packages (the manual's index, say) run their own scripts.
        if (what == "trigproc:" && percent_ >= kInstalled) {
            nextPercent = kTriggers;
            nextBusy = true;
        } else if (what == "installed" && percent_ >= kTriggers) {
            nextBusy = false;
        }
    } else if (what == "install:" || what == "upgrade:") {
        nextPercent = std::max(percent_, kPreparing);
    } else if (what == "half-installed") {
        nextPercent = std::max(percent_, kUnpacking);
        nextBusy = false;
    } else if (what == "unpacked") {
        nextPercent = std::max(percent_, kUnpacked);
        nextBusy = false;
    } else if (what == "configure:") {
        // The post-install script runs from here on.
        nextPercent = std::max(percent_, kSettingUp);
        nextBusy = true;
    } else if (what == "half-configured") {
        // Before the unpacking of an upgrade, the old version's scripts run.
        nextBusy = true;
    } else if (what == "installed") {
        nextPercent = std::max(percent_, kInstalled);
        nextBusy = false;
    }
    const bool changed = nextPercent != percent_ || nextBusy != busy_;
    percent_ = nextPercent;
    busy_ = nextBusy;
    return changed;
}
