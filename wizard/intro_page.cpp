/*
 * Builds the installer's welcome page: a title and text naming the wizard's version, the watermark
 * picture (its 2x version on dense screens), and Next always leading to the install page.
 */
#include "intro_page.h"

#include "pictures.h"
#include "tqwiz.h"

#include <QLabel>
#include <QVBoxLayout>

IntroPage::IntroPage(QWidget *parent)
    : QWizardPage(parent)
{
    setTitle(QStringLiteral("Welcome to the Quarvo Networks\nMorrowlin Tesserak ") + szVersion
             + QStringLiteral(" \nSetup Wizard"));
    setPixmap(QWizard::WatermarkPixmap, pixmapForScreen(QString::fromLatin1(kWatermarkPicture)));

    auto *label
        = new QLabel(QStringLiteral("This Setup Wizard will install Quarvo Networks Morrowlin Tesserak ") + szVersion
                     + QStringLiteral(" on your computer. Click Next to continue or Cancel to exit the "
                                      "Setup Wizard."));
    label->setWordWrap(true);

    auto *layout = new QVBoxLayout;
    layout->addWidget(label);
    setLayout(layout);
}

void IntroPage::initializePage() {}

int IntroPage::nextId() const
{
    // Skips straight to the install page, id 2; the wizard registers only pages 0 and 2.
    return tqwiz::Page_Install;
}
