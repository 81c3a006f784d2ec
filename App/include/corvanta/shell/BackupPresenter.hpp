#pragma once
// The application's request for the backup sheet: the "Back Up Vault…" command raises it, the
// main window shows the sheet while it is raised and its window is the active one, and lowers
// it when the sheet closes. It lives as long as the application, so a request made while the
// main window is closed or in the background waits until the sheet can be shown.

#include <QObject>

namespace corvanta {

class BackupPresenter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)

public:
    explicit BackupPresenter(QObject* parent = nullptr) : QObject(parent) {}

    bool isPresented() const { return isPresented_; }
    /// Notifies only when the value changes.
    void setPresented(bool presented) {
        if (presented == isPresented_) return;
        isPresented_ = presented;
        emit isPresentedChanged(presented);
    }

signals:
    void isPresentedChanged(bool presented);

private:
    bool isPresented_ = false;
};

}  // namespace corvanta
