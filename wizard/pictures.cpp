#include "pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QStringList>

namespace {

// The window icon, in every size the resources carry: for task bars, docks and window lists.
const char kIconFiles[] = "icon_*.png";

} // namespace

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

QIcon iconInEverySize()
{
    const QDir resources(QStringLiteral(":/res"));
    QIcon icon;
    for (const QString &file : resources.entryList(QStringList(QString::fromLatin1(kIconFiles)), QDir::Files))
        icon.addFile(resources.filePath(file));
    return icon;
}
