/*
 * Watches the application's clipboard and primary selection and records, for each, whether the
 * content this application put there is a vault value. New content counts as one when it carries
 * the concealed-clipboard hint or was copied from a widget that VaultText marks. A secret that
 * does not clear itself gets a timed clear through the scheduler. Leaving the unlocked state
 * clears both modes. Each mode's Held counter advances on every change, so a timer set for earlier
 * content does nothing.
 */
#include "corvanta/display/SelectionGuard.hpp"

#include "corvanta/display/VaultText.hpp"
#include "platform/clipboard/QtClipboard.hpp"
#include "vaultstore/session/AppSession.hpp"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

#include <stdexcept>
#include <utility>

namespace corvanta {

using vaultstore::AppSession;

namespace {

// Where the content of a selection came from: the widget the user worked in.
VaultText::Kind origin() {
    // The focused widget comes first; the widget under the pointer is used only when nothing has
    // focus.
    const QWidget* widget = QApplication::focusWidget();
    if (widget == nullptr) widget = QApplication::widgetAt(QCursor::pos());
    // VaultText::of walks up the parents to the first widget carrying a mark, and gives none if
    // there is no mark.
    return VaultText::of(widget);
}

}  // namespace

SelectionGuard::SelectionGuard(AppSession& session, Scheduler scheduler, QObject* parent)
    : QObject(parent), session_(session), scheduler_(std::move(scheduler)), clipboard_(QGuiApplication::clipboard()) {
    // With no clipboard, construction fails at once rather than later through a null clipboard_.
    if (clipboard_ == nullptr) throw std::logic_error("SelectionGuard needs a QGuiApplication");
    connect(clipboard_, &QClipboard::changed, this, &SelectionGuard::changed);
    // Direct: the selections go in the same moment as the vault.
    connect(&session_, &AppSession::stateChanged, this, [this] {
        // Any state other than unlocked counts as closed, including a change that is not a lock.
        if (session_.state() != AppSession::State::unlocked) vaultClosed();
    });
}

SelectionGuard::~SelectionGuard() = default;

bool SelectionGuard::holdsVaultValue(QClipboard::Mode mode) const {
    // Both conditions are needed: once another application takes the clipboard, a stale true flag
    // is ignored.
    return held(mode).vaultValue && owns(mode);
}

void SelectionGuard::changed(QClipboard::Mode mode) {
    // Other modes, such as a find buffer, are not tracked.
    if (mode != QClipboard::Clipboard && mode != QClipboard::Selection) return;
    Held& state = held(mode);
    // Taken before any early return, so a timer scheduled for earlier content sees a different
    // count and skips.
    const std::uint64_t change = ++state.changes;
    // Reset first, so foreign or unmarked content never keeps an earlier true value.
    state.vaultValue = false;
    if (!owns(mode)) return;  // someone else's content
    const QMimeData* data = clipboard_->mimeData(mode);
    const bool concealed =
        data != nullptr && data->hasFormat(QString::fromLatin1(platform::QtClipboard::secretHintType));
    const VaultText::Kind kind = concealed ? VaultText::Kind::secret : origin();
    if (kind == VaultText::Kind::none) return;
    state.vaultValue = true;
    // A copy of the concealed clipboard carries its own clearing; a secret taken by hand gets
    // the same one, and so does a marked selection (the concealed clipboard never writes one).
    const bool clearsItself = concealed && mode == QClipboard::Clipboard;
    // Non-secret marked content is only flagged, and is cleared when the vault closes. Without a
    // scheduler, nothing is timed.
    if (clearsItself || kind != VaultText::Kind::secret || !scheduler_) return;
    scheduler_(std::chrono::duration_cast<std::chrono::milliseconds>(ClipboardHelper::copyInterval),
               [self = QPointer<SelectionGuard>(this), mode, change] {
                   // The QPointer skips a destroyed guard, and the change count skips replaced
                   // content.
                   if (self.isNull() || self->held(mode).changes != change) return;
                   // Ownership is checked again here, so content another application wrote in the
                   // meantime is never cleared.
                   if (self->holdsVaultValue(mode)) self->clear(mode);
               });
}

void SelectionGuard::vaultClosed() {
    for (const QClipboard::Mode mode : {QClipboard::Selection, QClipboard::Clipboard}) {
        if (holdsVaultValue(mode)) clear(mode);
    }
}

bool SelectionGuard::owns(QClipboard::Mode mode) const {
    return mode == QClipboard::Selection ? clipboard_->ownsSelection() : clipboard_->ownsClipboard();
}

void SelectionGuard::clear(QClipboard::Mode mode) {
    // The flag drops even though the clipboard clear then raises its own change.
    held(mode).vaultValue = false;
    clipboard_->clear(mode);
}

SelectionGuard::Held& SelectionGuard::held(QClipboard::Mode mode) {
    return mode == QClipboard::Selection ? selectionHeld_ : clipboardHeld_;
}

const SelectionGuard::Held& SelectionGuard::held(QClipboard::Mode mode) const {
    return mode == QClipboard::Selection ? selectionHeld_ : clipboardHeld_;
}

}  // namespace corvanta
