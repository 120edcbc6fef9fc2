#pragma once

#include <QByteArray>
#include <QString>

/// A child's output bytes as text, ending at the first NUL byte as the tools' C strings would.
inline QString textUpToNul(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}
