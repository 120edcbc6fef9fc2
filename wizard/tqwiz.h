#pragma once

// The setup window and the state its pages share: the existing-installation
// check (install_check.cpp), then the welcome page and the install page.

#include "install_settings.h"

#include <QString>
#include <QWizard>

/// The wizard's own version, shown in its texts and compared with the installed agent's.
extern const QString szVersion;

/// The setup window: the existing-installation check, then the welcome and install pages.
class tqwiz : public QWizard
{
    Q_OBJECT

public:
    enum { Page_Intro = 0, Page_Install = 2 };
    /// settings: where the installation's tools and files are (a test's own, or the system's).
    explicit tqwiz(QWidget *parent = nullptr, const InstallSettings &settings = default_install_settings());

    void done(int result) override;

    /// Asks the installed agent's tool for its version; true when the user declines to go on.
    bool installCheck();

    bool installSucceeded;
    /// The process's exit status: 0, or the code of a failed installation attempt.
    int exitStatus;

private slots:
    void showHelp();
    void currentIdChanged(int id);

private:
    const InstallSettings settings;
};
