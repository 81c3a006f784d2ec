/*
 * Builds one row for an attachment of an item: name, size and a Save button on top, a progress bar
 * with Cancel below, then a status line. A click on Save either runs confirm_ or asks for a
 * destination, through saving_.chooseDestination when it is set or else a save dialog. The chosen
 * path goes to saveTo, which starts saving_.save and keeps its handle in running_ while it lasts.
 * Progress and completion callbacks reach the row only through QPointer guards, and finish
 * restores the buttons and shows the outcome.
 */
#include "corvanta/display/AttachmentRow.hpp"

#include "corvanta/display/DisplayText.hpp"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace corvanta {
namespace {

// The "Saved to" notice stays for 10 000 ms, ten seconds, before it is hidden.
constexpr int kSavedNoticeMs = 10000;

}  // namespace

AttachmentRow::AttachmentRow(const AttachmentSaving& saving, std::string itemId,
                             const davivived::Attachment& attachment, QWidget* parent)
    : QWidget(parent),
      saving_(saving),
      itemId_(std::move(itemId)),
      attachmentId_(attachment.id),
      total_(attachment.size) {
    setObjectName(QStringLiteral("attachmentRow"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    // Without a file name the label gets a fixed caption, which the Save button's accessible name
    // below then repeats.
    name_ = new QLabel(attachment.fileName ? qText(*attachment.fileName) : tr("File name could not be opened"), this);
    name_->setObjectName(QStringLiteral("attachmentName"));
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    size_ = new QLabel(sizeText(attachment), this);
    size_->setObjectName(QStringLiteral("attachmentSize"));
    size_->setTextFormat(Qt::PlainText);
    save_ = new QPushButton(tr("Save…"), this);
    save_->setObjectName(QStringLiteral("attachmentSave"));
    save_->setAccessibleName(tr("Save %1").arg(name_->text()));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("attachmentProgress"));
    progress_->setTextVisible(false);
    progress_->hide();
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("attachmentCancel"));
    cancel_->hide();
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("attachmentStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->hide();

    grid->addWidget(name_, 0, 0);
    grid->addWidget(size_, 0, 1);
    grid->addWidget(save_, 0, 2);
    // The progress bar spans the name and size columns, so Cancel lines up under Save; the status
    // line spans all three.
    grid->addWidget(progress_, 1, 0, 1, 2);
    grid->addWidget(cancel_, 1, 2);
    grid->addWidget(status_, 2, 0, 1, 3);
    grid->setColumnStretch(0, 1);

    suggested_ = suggestedName(attachment.fileName);
    // When confirm_ is set it takes over the click entirely, and no destination is asked for here.
    connect(save_, &QPushButton::clicked, this, [this] {
        if (confirm_) {
            confirm_();
            return;
        }
        chooseDestination();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Cancel does anything only while a save is running and a cancel callback exists.
        if (running_ && saving_.cancel) saving_.cancel(*running_);
    });
}

void AttachmentRow::chooseDestination() {
    // The choice may come back after the row is gone; the QPointer makes it a no-op then, and an
    // empty path, a dialog closed without a choice, is ignored too.
    const QPointer<AttachmentRow> row(this);
    const auto chosen = [row](const QString& path) {
        if (row && !path.isEmpty()) row->saveTo(path);
    };
    if (saving_.chooseDestination) {
        saving_.chooseDestination(this, suggested_, chosen);
        return;
    }
    auto* dialog = new QFileDialog(window(), tr("Save Attachment"), QString(), QString());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggested_);
    // The dialog deletes itself once closed, and open() shows it without blocking the caller.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, chosen);
    dialog->open();
}

QString AttachmentRow::suggestedName(const std::optional<std::string>& fileName) {
    if (!fileName || fileName->empty()) return QStringLiteral("attachment");
    QString name = qText(*fileName);
    for (QChar& c : name) {
        // Slashes and control characters become underscores, so "a/b" followed by a newline and
        // ".txt" is suggested as "a_b_.txt".
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control) c = QLatin1Char('_');
    }
    // "." and ".." name folders, not files.
    if (name == QLatin1String(".") || name == QLatin1String("..")) return QStringLiteral("attachment");
    return name;
}

QString AttachmentRow::sizeText(const davivived::Attachment& attachment) {
    // A size name that comes with the attachment wins over the byte count; with neither, the size
    // label stays empty.
    if (attachment.sizeName && !attachment.sizeName->empty()) return qText(*attachment.sizeName);
    if (attachment.size) return QLocale().formattedDataSize(*attachment.size);
    return {};
}

void AttachmentRow::saveTo(const QString& path) {
    // A second save while one runs, or with no save callback, is ignored.
    if (running_ || !saving_.save) return;
    status_->hide();
    save_->setEnabled(false);
    progress_->setRange(0, 0);  // busy until the first bytes say how far along it is
    progress_->show();
    cancel_->show();
    const QPointer<QProgressBar> bar(progress_);
    // An unknown size becomes 0, which leaves the bar busy for the whole save.
    const std::int64_t total = total_.value_or(0);
    const QPointer<AttachmentRow> row(this);
    running_ = saving_.save(
        itemId_, attachmentId_, path,
        [bar, total](std::uint64_t received) {
            QProgressBar* shown = bar.data();
            if (shown == nullptr || total <= 0) return;
            // In thousandths: the bar's range is an int.
            shown->setRange(0, 1000);
            // Example: 250 bytes received of a 1000-byte total gives 250 thousandths, a quarter of
            // the bar; the min keeps a count past the total at 1000.
            shown->setValue(
                static_cast<int>(std::min<std::uint64_t>(1000, received * 1000 / static_cast<std::uint64_t>(total))));
        },
        [row, path](const AttachmentSaving::Result& result) {
            if (AttachmentRow* shown = row.data()) shown->finish(result, path);
        });
}

void AttachmentRow::finish(const AttachmentSaving::Result& result, const QString& path) {
    // Clearing running_ first lets a new Save start and keeps Cancel from reaching a finished
    // save.
    running_.reset();
    progress_->hide();
    cancel_->hide();
    save_->setEnabled(true);
    // A cancelled save ends quietly, with no status shown.
    if (result.cancelled) {
        status_->hide();
        return;
    }
    if (result.saved) {
        status_->setText(tr("Saved to %1.").arg(path));
        status_->show();
        const QPointer<QLabel> status(status_);
        const QString shown = status_->text();
        // The label is hidden only if it still shows this notice, so a later message stays; the
        // QPointer covers the label being destroyed first.
        QTimer::singleShot(kSavedNoticeMs, status_, [status, shown] {
            if (status && status->text() == shown) status->hide();
        });
        return;
    }
    // A failure shows the message it came with, else a general sentence.
    status_->setText(result.message ? qText(*result.message) : tr("The file could not be saved."));
    status_->show();
}

}  // namespace corvanta
