#pragma once
// The pieces the plain and secret rows share: the caption above the value, the menu entries
// and the rule for when a value wraps.

#include "corvanta/display/SelectableLabel.hpp"

#include <QString>

#include <functional>

class QAction;
class QBoxLayout;
class QHBoxLayout;
class QMenu;
class QObject;
class QPoint;
class QVBoxLayout;
class QWidget;

namespace corvanta::rowparts {

/// The caption (small, secondary) above an empty value label, both made children of `row`.
QVBoxLayout* captionColumn(QWidget* row, const QString& label, SelectableLabel*& value);
/// The column of the row's buttons, at the right of `row`; empty until the row adds them.
QBoxLayout* buttonColumn(QHBoxLayout* row);
/// Centres the buttons on the row, or, for a value of several lines, sets them beside the
/// value's first line (centring them on a block of lines would leave them mid-text).
void placeButtons(QBoxLayout* buttons, bool firstLine, const QWidget* caption, const QLabel* value);
/// Shows a context menu at a point of `row`; the menu deletes itself when it closes.
void popUp(QWidget* row, QMenu* menu, const QPoint& at);
/// "Copy" with "doc.on.doc", and "Show in Large Type" with "textformat.size".
QAction* addCopyAction(QMenu* menu, QObject* receiver, const std::function<void()>& action);
QAction* addLargeTypeAction(QMenu* menu, QObject* receiver, const std::function<void()>& action);
/// Wrapping lays the text out for every width a form tries, which is slow: only values that
/// may need more than one line wrap.
bool needsWrapping(const QString& text);

}  // namespace corvanta::rowparts
