#pragma once

// What the wizard does for screen readers and keyboard users beyond what Qt's
// widgets do themselves: announcing a page's new title, naming its pictures,
// and showing where the keyboard focus is on a view that draws no caret.

#include <QWidget>

class QFrame;
class QString;

/// Says a short text to screen readers when it changes, as an alert does: for a page's
/// title, which Qt presents as a plain label that nobody hears change.
class Announcer : public QWidget
{
    Q_OBJECT

public:
    explicit Announcer(QWidget *parent);

    void announce(const QString &text);
};

/// Names every picture in window that has no name yet (Qt gives pictures none).
void namePictures(QWidget *window, const QString &name);

/// Draws a highlighted frame around frame while it has the keyboard focus.
void showFocusOn(QFrame *frame);
