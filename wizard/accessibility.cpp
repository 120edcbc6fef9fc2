#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPalette>

namespace {

/// An Announcer is an alert to assistive technology, whose name is what it says.
QAccessibleInterface *announcerInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("Announcer") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
    return nullptr;
}

/// Swaps a frame's look for a highlighted one while it has the focus.
class FocusHighlight : public QObject
{
public:
    explicit FocusHighlight(QFrame *frame)
        : QObject(frame)
        , frame_(frame)
        , style_(frame->frameStyle())
        , width_(frame->lineWidth())
        , palette_(frame->palette())
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn) {
            QPalette highlighted = palette_;
            highlighted.setColor(QPalette::WindowText, palette_.color(QPalette::Highlight));
            frame_->setPalette(highlighted);
            frame_->setFrameStyle(QFrame::Box | QFrame::Plain);
            frame_->setLineWidth(2);
        } else if (event->type() == QEvent::FocusOut) {
            frame_->setPalette(palette_);
            frame_->setFrameStyle(style_);
            frame_->setLineWidth(width_);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QFrame *frame_;
    int style_;
    int width_;
    QPalette palette_;
};

} // namespace

Announcer::Announcer(QWidget *parent)
    : QWidget(parent)
{
    static const bool installed = (QAccessible::installFactory(announcerInterface), true);
    Q_UNUSED(installed)
    // Seen by assistive technology only: one pixel, nothing painted.
    setGeometry(0, 0, 1, 1);
    setFocusPolicy(Qt::NoFocus);
}

void Announcer::announce(const QString &text)
{
    setAccessibleName(text);
    // Shown anew, an alert is read out, as a new message box is.
    hide();
    show();
}

void namePictures(QWidget *window, const QString &name)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
        if (accessible && accessible->role() == QAccessible::Graphic && label->accessibleName().isEmpty())
            label->setAccessibleName(name);
    }
}

void showFocusOn(QFrame *frame)
{
    frame->installEventFilter(new FocusHighlight(frame));
}
