/*
 * Lays out a form section as one column. The column holds an optional bold header, then a box of
 * rows inset on all sides with spacing of twice the vertical inset, then a footer inset only
 * horizontally. Rows are added to or inserted into the row box alone, so rowCount counts rows and
 * not the header or the footer; setFooter replaces any footer already there.
 */
#include "corvanta/editor/FormSection.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace corvanta {

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kRowInsetVertical, 0, kRowInsetVertical);
    column->setSpacing(0);
    if (!header.isEmpty()) {
        header_ = new QLabel(header, this);
        header_->setObjectName(QStringLiteral("sectionHeader"));
        QFont font = header_->font();
        font.setBold(true);
        header_->setFont(font);
        header_->setContentsMargins(kRowInsetHorizontal, kRowInsetVertical, kRowInsetHorizontal, 0);
        column->addWidget(header_);
    }
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(kRowInsetHorizontal, kRowInsetVertical, kRowInsetHorizontal, kRowInsetVertical);
    rows_->setSpacing(2 * kRowInsetVertical);
    column->addLayout(rows_);
    footer_ = new QVBoxLayout;
    footer_->setContentsMargins(kRowInsetHorizontal, 0, kRowInsetHorizontal, 0);
    column->addLayout(footer_);
}

void FormSection::addRow(QWidget* row) {
    rows_->addWidget(row);
}

void FormSection::insertRow(int index, QWidget* row) {
    rows_->insertWidget(index, row);
}

int FormSection::rowCount() const {
    return rows_->count();
}

void FormSection::setFooter(QWidget* footer) {
    // Each old footer widget goes through deleteLater rather than being deleted at once; a null
    // footer just leaves the footer empty.
    while (QLayoutItem* item = footer_->takeAt(0)) {
        if (QWidget* old = item->widget()) old->deleteLater();
        delete item;
    }
    if (footer) footer_->addWidget(footer);
}

}  // namespace corvanta
