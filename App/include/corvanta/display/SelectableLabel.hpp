#pragma once
// A label whose text the user can select and copy by hand. Qt lays a selectable label out
// through a whole text document, which made a detail form slow to show; this one behaves as
// a plain label until the pointer first comes over it and only then becomes selectable, which
// the user cannot tell apart.

#include <QLabel>

namespace corvanta {

class SelectableLabel final : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool selectable READ isSelectable WRITE setSelectable)

public:
    explicit SelectableLabel(QWidget* parent = nullptr);

    /// Whether the text may be selected (now, or as soon as the pointer comes over it).
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);

protected:
    void enterEvent(QEnterEvent* event) override;

private:
    bool selectable_ = true;
};

}  // namespace corvanta
