/*
 * An application-wide event filter swallows key presses and releases aimed at one window and keeps
 * copies in arrival order; Release stops holding, restores the focus and posts the copies. Holding
 * stops at most once, in Release or the destructor.
 */
#include "archive/HeldKeystrokes.h"

#include <QCoreApplication>
#include <QKeyEvent>

THeldKeystrokes::THeldKeystrokes(QWidget& window) : window_(window), focus_(window.focusWidget()) {
    // On the application, so keys for any child widget are caught before that widget sees them.
    QCoreApplication::instance()->installEventFilter(this);
    holding_ = true;
}

THeldKeystrokes::~THeldKeystrokes() {
    StopHolding();
}

void THeldKeystrokes::StopHolding() {
    if (!holding_)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    holding_ = false;
}

void THeldKeystrokes::Release() {
    StopHolding();
    if (!window_.isEnabled())
        return;
    QWidget* target = focus_;
    // The focus as it was, also on a page the save did not leave in front.
    if (target && target->isEnabled())
        target->setFocus(Qt::OtherFocusReason);
    if (!target)
        target = window_.focusWidget();
    for (std::unique_ptr<QKeyEvent>& key : held_) {
        // Posted events pass to Qt's queue; without a target they stay owned and clear frees them.
        if (target)
            QCoreApplication::postEvent(target, key.release());
    }
    held_.clear();
}

void THeldKeystrokes::Drop() {
    held_.clear();
}

bool THeldKeystrokes::eventFilter(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // Keys for other windows (a message box the save shows) pass.
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || widget->window() != &window_)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // The original belongs to its sender, so a heap copy with the same key, text and native data
    // is held.
    held_.emplace_back(new QKeyEvent(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                                     key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                                     key->isAutoRepeat(), static_cast<quint16>(key->count())));
    return true;
}
