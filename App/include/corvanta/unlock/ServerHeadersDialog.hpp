#pragma once
// The small editor the login screen's "Server Headers…" opens: the headers sent with every
// request to one server address, one row each (a "Name" field, a secret "Value" field and
// "Remove", with the row's fault in red beneath), "Add Header", "Cancel" and "Save". Save is
// enabled only while every row is right; a failed save keeps the editor open with its
// sentence. The editor grows as rows and sentences come, so that every field keeps its height
// and every sentence reads whole. The decisions live in ServerHeadersModel. Open it with open().

#include "corvanta/unlock/ServerHeadersModel.hpp"

#include <QDialog>

#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

class OutlinedTextField;

class ServerHeadersDialog final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 600;

    /// One row's widgets.
    struct RowWidgets {
        QWidget* row = nullptr;
        OutlinedTextField* name = nullptr;
        OutlinedTextField* value = nullptr;
        QPushButton* remove = nullptr;
        QLabel* problem = nullptr;
    };

    /// Reads the rows of `serverURL` from `store` at once.
    ServerHeadersDialog(vaultstore::ServerHeaderSource store, std::string serverURL, QWidget* parent = nullptr);
    ~ServerHeadersDialog() override;

    const ServerHeadersModel& model() const { return model_; }
    const std::vector<RowWidgets>& rowWidgets() const { return rows_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* introLabel() const { return intro_; }

    /// "Add Header": a new empty row, its name field focused.
    void addRow();
    /// "Save": saves and closes, or keeps the editor open with the failure's sentence.
    void save();

protected:
    bool event(QEvent* event) override;

private:
    /// Makes the editor as tall as its rows and their sentences need at its width; it never
    /// squeezes a field to make room.
    void growToContent();
    void appendRowWidgets(std::size_t index);
    void removeRow(QWidget* row);
    std::size_t indexOf(QWidget* row) const;
    void refresh();

    ServerHeadersModel model_;
    QLabel* intro_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<RowWidgets> rows_;
    QLabel* empty_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace corvanta
