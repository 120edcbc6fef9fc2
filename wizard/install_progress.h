#pragma once

// How far dpkg has got with installing the package, read off the status lines
// it writes with --status-fd: what the install page's progress bar shows.
// Those lines are locale-independent, unlike dpkg's messages. pkexec passes
// only standard input, output and error on to dpkg, so they share standard
// error with dpkg's own messages; this keeps the two apart.

#include <QByteArray>
#include <QString>

class InstallProgress
{
public:
    /// packageName: the package whose stages count; other packages' lines (triggers) only show work.
    explicit InstallProgress(const QString &packageName);

    /// Takes a piece of dpkg's standard error; true when the stage shown has changed.
    bool take(const QByteArray &bytes);

    /// Everything taken that was not a status line, a piece left unfinished at the end included.
    QByteArray otherText() const;

    int percent() const { return percent_; }
    /// A maintainer script or a trigger runs: how long it takes, nobody can tell.
    bool busy() const { return busy_; }

private:
    /// One complete line, without its line break; true when the stage changed.
    bool takeLine(const QByteArray &line);

    QByteArray package_;
    QByteArray partial_;
    QByteArray other_;
    int percent_ = 0;
    bool busy_ = false;
};
