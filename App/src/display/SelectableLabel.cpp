#include "corvanta/display/SelectableLabel.hpp"

namespace corvanta {

SelectableLabel::SelectableLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void SelectableLabel::setSelectable(bool selectable) {
    selectable_ = selectable;
    // Turning selection off takes effect at once; turning it on waits for the pointer.
    if (!selectable_) setTextInteractionFlags(Qt::NoTextInteraction);
}

void SelectableLabel::enterEvent(QEnterEvent* event) {
    if (selectable_ && textInteractionFlags() == Qt::NoTextInteraction) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    QLabel::enterEvent(event);
}

}  // namespace corvanta
