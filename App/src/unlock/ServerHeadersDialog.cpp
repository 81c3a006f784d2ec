/*
 * Edits the extra HTTP headers sent to one server. A ServerHeadersModel holds the rows and the
 * store, while rows_ keeps the matching row widgets in the same order. The constructor loads the
 * model and builds one row per stored header; every edit writes into the model at the row's
 * current position, found through indexOf, then refresh redraws each row's problem, the empty
 * note, the dialog message and the Save button. Adding and removing change the model and rows_
 * together so positions stay aligned; Save closes the dialog only when the model's save succeeds,
 * and the dialog grows taller whenever its layout needs more room.
 */
#include "corvanta/unlock/ServerHeadersDialog.hpp"

#include "SecretText.hpp"
#include "UnlockStyle.hpp"

#include "corvanta/display/DisplayStyle.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace corvanta {

namespace {

// The row's fault: red, callout font, wrapped, left-aligned, plain text.
QLabel* makeProblemLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("headerProblem"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    DisplayStyle::apply(label, DisplayStyle::TextStyle::callout);
    followErrorRed(label);
    // Hidden until refresh gives it a sentence.
    label->hide();
    return label;
}

}  // namespace

ServerHeadersDialog::ServerHeadersDialog(vaultstore::ServerHeaderSource store, std::string serverURL, QWidget* parent)
    : QDialog(parent), model_(std::move(store), std::move(serverURL)) {
    setObjectName(QStringLiteral("serverHeadersDialog"));
    setWindowTitle(tr("Server Headers"));
    setMinimumWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    intro_ = new QLabel(this);
    intro_->setObjectName(QStringLiteral("serverHeadersIntro"));
    intro_->setTextFormat(Qt::PlainText);
    intro_->setWordWrap(true);
    intro_->setText(tr("Sent with every request to %1, after Corvanta's own headers. Values are kept in the keyring.")
                        .arg(QString::fromStdString(model_.serverKey())));
    layout->addWidget(intro_);

    auto* rows = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(10);
    empty_ = new QLabel(tr("No headers for this server."), rows);
    empty_->setObjectName(QStringLiteral("noHeaders"));
    DisplayStyle::apply(empty_, DisplayStyle::TextStyle::callout);
    rowsLayout_->addWidget(empty_);
    layout->addWidget(rows);

    add_ = new QPushButton(tr("Add Header"), this);
    add_->setObjectName(QStringLiteral("addHeader"));
    add_->setAutoDefault(false);
    layout->addWidget(add_, 0, Qt::AlignLeft);

    message_ = makeProblemLabel(this);
    message_->setObjectName(QStringLiteral("serverHeadersMessage"));
    layout->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancelHeaders"));
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("saveHeaders"));
    // Save is the default so Return saves; every other button turns auto-default off so it cannot
    // take that role.
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(add_, &QPushButton::clicked, this, [this] { addRow(); });
    // Cancel closes without writing anything to the store.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });

    // Load before building rows: after a read failure there are no rows and refresh shows the
    // model's message.
    model_.load();
    for (std::size_t i = 0; i < model_.rows().size(); ++i) appendRowWidgets(i);
    refresh();
}

ServerHeadersDialog::~ServerHeadersDialog() = default;

void ServerHeadersDialog::appendRowWidgets(std::size_t index) {
    const auto& stored = model_.rows()[index];
    RowWidgets widgets;
    // Created without a parent; adding it to rowsLayout_ reparents it into the rows widget.
    widgets.row = new QWidget;
    widgets.row->setObjectName(QStringLiteral("headerRow"));
    auto* column = new QVBoxLayout(widgets.row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    widgets.name = new OutlinedTextField(
        tr("Name"), OutlinedTextFieldOptions().withContentType(Qt::ImhNoAutoUppercase | Qt::ImhLatinOnly), widgets.row);
    widgets.name->setObjectName(QStringLiteral("headerName"));
    widgets.name->setText(QString::fromStdString(stored.name));
    widgets.value = new OutlinedTextField(
        tr("Value"),
        OutlinedTextFieldOptions().secret().withContentType(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText),
        widgets.row);
    widgets.value->setObjectName(QStringLiteral("headerValue"));
    // The stored value is decoded from UTF-8 so the secret field can show it.
    widgets.value->setText(QString::fromUtf8(stored.value.data(), static_cast<qsizetype>(stored.value.size())));
    widgets.remove = new QPushButton(tr("Remove"), widgets.row);
    widgets.remove->setObjectName(QStringLiteral("removeHeader"));
    widgets.remove->setAutoDefault(false);
    line->addWidget(widgets.name, 1);
    line->addWidget(widgets.value, 1);
    line->addWidget(widgets.remove, 0, Qt::AlignVCenter);
    column->addLayout(line);
    widgets.problem = makeProblemLabel(widgets.row);
    column->addWidget(widgets.problem);
    rowsLayout_->addWidget(widgets.row);
    // A row added to an open editor shows at once, not on the layout's next turn.
    widgets.row->show();

    // The row pointer, not its index, is captured because indices shift after a removal: with row
    // 0 removed, the old row 2 is found at index 1.
    QWidget* row = widgets.row;
    connect(widgets.name, &OutlinedTextField::textChanged, this, [this, row](const QString& text) {
        model_.setName(indexOf(row), text.toStdString());
        refresh();
    });
    connect(widgets.value, &OutlinedTextField::textChanged, this, [this, row, field = widgets.value] {
        // The value passes through a wiped string on its way into the model.
        model_.setValue(indexOf(row), std::string_view(copyText(field)));
        refresh();
    });
    connect(widgets.remove, &QPushButton::clicked, this, [this, row] { removeRow(row); });
    rows_.push_back(widgets);
}

bool ServerHeadersDialog::event(QEvent* event) {
    // The base class handles the event first so the layout's measurements are current.
    const bool handled = QDialog::event(event);
    // A row or a sentence came or went: the layout has just taken the new content's measure.
    if (event->type() == QEvent::LayoutRequest) growToContent();
    return handled;
}

void ServerHeadersDialog::growToContent() {
    const QLayout* column = layout();
    if (column == nullptr) return;
    // Height-for-width covers wrapping labels; the dialog only grows, never shrinks.
    const int needed =
        column->hasHeightForWidth() ? column->totalHeightForWidth(width()) : column->totalSizeHint().height();
    if (height() < needed) resize(width(), needed);
}

std::size_t ServerHeadersDialog::indexOf(QWidget* row) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [row](const RowWidgets& w) { return w.row == row; });
    // An unknown row gives rows_.size(); removeRow checks for it and the model's setters ignore
    // it.
    return static_cast<std::size_t>(found - rows_.begin());
}

void ServerHeadersDialog::addRow() {
    // The model row comes first so the widgets are built from its index.
    appendRowWidgets(model_.addRow());
    refresh();
    rows_.back().name->setFocus();
}

void ServerHeadersDialog::removeRow(QWidget* row) {
    const std::size_t index = indexOf(row);
    if (index >= rows_.size()) return;
    model_.removeRow(index);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    row->hide();
    // Deleted later because the click that got here came from a button inside this row.
    row->deleteLater();
    refresh();
}

void ServerHeadersDialog::save() {
    if (model_.save()) {
        accept();
        return;
    }
    // The save failed; refresh shows the model's message and the marked rows.
    refresh();
}

void ServerHeadersDialog::refresh() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto problem = model_.problem(i);
        rows_[i].problem->setText(problem ? QString::fromStdString(*problem) : QString());
        rows_[i].problem->setVisible(problem.has_value());
        // Names are renumbered from 1 on each refresh, so they follow removals.
        rows_[i].remove->setAccessibleName(tr("Remove header %1").arg(static_cast<int>(i) + 1));
    }
    empty_->setVisible(rows_.empty());
    const auto& message = model_.message();
    message_->setText(message ? QString::fromStdString(*message) : QString());
    message_->setVisible(message.has_value());
    // Save stays disabled while any row has a problem or there is no store.
    save_->setEnabled(model_.canSave());
}

}  // namespace corvanta
