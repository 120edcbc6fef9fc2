#pragma once

// The wizard's welcome page: what is about to be installed, and Next.

#include <QWizardPage>

class IntroPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit IntroPage(QWidget *parent = nullptr);

    void initializePage() override;
    int nextId() const override;
};
