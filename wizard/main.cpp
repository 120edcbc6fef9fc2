#include "tqwiz.h"
#include "userdata_trailer.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTranslator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// True when nothing is at path, or a regular file (a link followed).
bool replaceable(const QString &path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_PATH | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st {};
    // Kernels before 3.6 cannot fstat such a descriptor: then the path is looked at.
    const bool known = fstat(fd, &st) == 0 || stat(QFile::encodeName(path).constData(), &st) == 0;
    close(fd);
    return known && S_ISREG(st.st_mode);
}

/// Writes the configuration carried at the end of this executable's own file to outputName.
/// The old file stays untouched unless the new one was written whole.
int extractConfiguration(const QString &outputName)
{
    std::string configuration;
    int32_t dataLength = 0;
    QStringList messages;
    // The file the system runs, not argv[0]: that may be a bare name found on
    // PATH, a path relative to another directory, or a link.
    const QByteArray self = QCoreApplication::applicationFilePath().toUtf8();
    if (!ParseData(self.constData(), configuration, dataLength, messages))
        return -1;
    // Written beside the target and renamed over it, which must not happen to a device or FIFO:
    // what is there is opened first, without reading it or blocking on it, and then looked at.
    if (!replaceable(outputName))
        return QFileDevice::OpenError;
    QSaveFile output(outputName);
    if (!output.open(QIODevice::WriteOnly))
        return output.error();
    // A full disk shows as a short count, with no error set.
    if (output.write(configuration.data(), qint64(configuration.size())) != qint64(configuration.size())) {
        output.cancelWriting();
        return output.error() != QFileDevice::NoError ? output.error() : QFileDevice::WriteError;
    }
    if (!output.commit())
        return output.error() != QFileDevice::NoError ? output.error() : QFileDevice::WriteError;
    return 0;
}

/// Whether the command line asks for the extract command, which shows nothing.
bool extractRequested(int argc, char *argv[])
{
    return argc > 2 && qstrcmp(argv[1], "extract") == 0;
}

/// How the wizard presents itself to the desktop, whatever file it runs from: the name screen
/// readers announce, its X resource class (task bars and docks), its desktop file, and sharp
/// text and pictures on screens of any density. Before the application object exists.
void presentAsSetup()
{
    QCoreApplication::setApplicationName(QStringLiteral("Morrowlin Tesserak Setup"));
    // The instance part of WM_CLASS, read when the first window is made (then unset again).
    qputenv("RESOURCE_NAME", "morrowlin-tesserak-setup");
#if QT_VERSION >= QT_VERSION_CHECK(5, 7, 0)
    QGuiApplication::setDesktopFileName(QStringLiteral("morrowlin-tesserak-setup"));
#endif
#if QT_VERSION >= QT_VERSION_CHECK(5, 6, 0)
    // Scaled by the desktop's own setting (Xft.dpi, the screen), with no variable to set.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#endif
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

} // namespace

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(tqwiz);
    presentAsSetup();
    // Extracting shows nothing and needs no screen: without one (a server, a remote
    // shell) the application would otherwise abort before it could start. The
    // extract command starts no other program, so the setting goes nowhere else.
    if (extractRequested(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Only Qt's own texts (buttons, message boxes) are translated.
    const QString catalogue = QStringLiteral("qt_") + QLocale::system().name();
    auto *translator = new QTranslator(&app);
    if (translator->load(catalogue, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);

    if (argc > 2 && QString::fromUtf8(argv[1]) == QLatin1String("extract"))
        return extractConfiguration(QString::fromUtf8(argv[2]));

    tqwiz wizard;
    wizard.show();
    // What the wizard starts from now on (pkexec, the agent) needs none of it.
    qunsetenv("RESOURCE_NAME");
    const int loopStatus = QApplication::exec();
    return loopStatus != 0 ? loopStatus : wizard.exitStatus;
}
