#pragma once

// The wizard's pictures from its compiled-in resources, sharp on screens of
// any density.

#include <QIcon>
#include <QPixmap>
#include <QString>

constexpr char kWatermarkPicture[] = ":/res/watermark.png";
constexpr char kLogoPicture[] = ":/res/logo.png";

/// The picture at path, drawn from its 2x version (path with "@2x" before ".png") on a
/// screen of twice the density or more, so that it stays sharp there.
QPixmap pixmapForScreen(const QString &path);

/// The window icon, at every size it comes in; each file's size is read from the file.
QIcon iconInEverySize();
