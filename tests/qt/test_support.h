#pragma once

#include "install_settings.h"
#include "shared_names.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

/// A test's own stand-ins for the system paths that an installation uses: pkexec and dpkg
/// (absent until a test writes them), dpkg's lock directory, the package path, the staged
/// configuration and the user's record directory, all under one temporary directory.
class StandInSystem
{
public:
    StandInSystem()
        : temporary(new QTemporaryDir)
        , rootPath(temporary->path())
    {
        QDir(rootPath).mkpath(QStringLiteral("admin"));
        QDir(rootPath).mkpath(QStringLiteral("state"));
        // The user's records go here, not into the real home.
        qputenv("XDG_STATE_HOME", path(QStringLiteral("state")).toUtf8());
    }

    /// Another process's stand-ins, in its directory.
    explicit StandInSystem(const QString &directory)
        : rootPath(directory)
    {}

    QString directory() const { return rootPath; }
    QString path(const QString &name) const { return rootPath + QLatin1Char('/') + name; }

    InstallSettings settings() const
    {
        InstallSettings settings = default_install_settings();
        settings.pkexecPath = path(QStringLiteral("pkexec")).toStdString();
        settings.dpkgPath = path(QStringLiteral("dpkg")).toStdString();
        settings.adminDir = path(QStringLiteral("admin")).toStdString();
        settings.packagePath = path(QString::fromLatin1(kPackageFileName)).toStdString();
        settings.stagedConfigPath = path(QStringLiteral("agent.conf")).toStdString();
        return settings;
    }

    QString pkexec() const { return QString::fromStdString(settings().pkexecPath); }
    QString dpkg() const { return QString::fromStdString(settings().dpkgPath); }
    QString package() const { return QString::fromStdString(settings().packagePath); }
    QString staged() const { return QString::fromStdString(settings().stagedConfigPath); }
    QString record() const
    {
        return path(QStringLiteral("state/") + kUserRecordDirectoryName + QStringLiteral("/") + kRecordFileName);
    }

    /// Environment for HOLD_DPKG_LOCKS, so that it holds the stand-in locks.
    QProcessEnvironment lockHolderEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DPKG_ADMINDIR"), QString::fromStdString(settings().adminDir));
        return environment;
    }

private:
    std::unique_ptr<QTemporaryDir> temporary;
    QString rootPath;
};

/// Writes an executable shell script at path (replacing what is there).
inline void writeScript(const QString &path, const QByteArray &body)
{
    QFile::remove(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                | QFileDevice::ReadOther | QFileDevice::ExeOther));
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// What a message box showed, captured just before it was answered.
struct SeenBox {
    bool shown = false;
    QString title, text, informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    int width = 0;
};

/// Answers the next modal message box with answer(box), recording what it showed.
/// Polls, since the box is opened by code that blocks in its own event loop.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer(std::function<void(QMessageBox *)> answer, SeenBox *seen)
        : answer_(std::move(answer))
        , seen_(seen)
    {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer_.start();
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer_.stop();
        seen_->shown = true;
        seen_->title = box->windowTitle();
        seen_->text = box->text();
        seen_->informativeText = box->informativeText();
        seen_->icon = box->icon();
        seen_->buttons = box->standardButtons();
        seen_->defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        seen_->width = box->width();
        answer_(box);
    }

    std::function<void(QMessageBox *)> answer_;
    SeenBox *seen_;
    QTimer timer_;
};

inline std::function<void(QMessageBox *)> clickButton(QMessageBox::StandardButton which)
{
    return [which](QMessageBox *box) { box->button(which)->click(); };
}

inline std::function<void(QMessageBox *)> pressEscape()
{
    return [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); };
}
