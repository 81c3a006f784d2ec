#pragma once
// A login's fields: user name and password with the password generator; the one-time-code
// secret with its status line (shown in the clear, copied only as a secret); the website rows,
// numbered from 1, with their delete buttons and "Add website".

#include "corvanta/editor/ItemKindSection.hpp"
#include "corvanta/editor/SeedStatus.hpp"

#include <cstddef>
#include <set>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvanta {

class GeneratorPopover;

class LoginEditSection final : public ItemKindSection {
    Q_OBJECT

public:
    LoginEditSection(vaultstore::ItemForm& form, vaultstore::SettingsStore& settings, QWidget* parent = nullptr,
                     ApplicationActivity* activity = nullptr);

    void refresh() override;

    QPushButton* generateButton() const { return generate_; }
    /// True from a press of "Generate Password" until its popover closes.
    bool isGenerating() const { return popover_ != nullptr; }
    GeneratorPopover* popover() const { return popover_; }

    SeedStatus seedStatus() const { return seedStatus_; }
    QLabel* seedStatusText() const { return statusText_; }

    /// The website rows in list order.
    std::vector<OutlinedTextField*> websiteFields() const { return websites_; }
    QPushButton* addWebsiteButton() const { return addWebsite_; }
    /// Appends an empty website row and puts the focus in it.
    void addWebsite();
    /// Removes the website rows at these positions (as the list was before the call); the rows
    /// after them move up and take the lower numbers.
    void removeWebsites(const std::set<std::size_t>& positions);

signals:
    /// The generator's popover opened or closed.
    void generatingChanged(bool generating);

private:
    void openGenerator();
    void updateSeedStatus();
    void rebuildWebsiteRows();

    vaultstore::SettingsStore& settings_;
    OutlinedTextField* password_ = nullptr;
    QPushButton* generate_ = nullptr;
    GeneratorPopover* popover_ = nullptr;
    SeedStatus seedStatus_ = SeedStatus::hint;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
    FormSection* websiteSection_ = nullptr;
    std::vector<OutlinedTextField*> websites_;
    std::vector<QWidget*> websiteRows_;
    QPushButton* addWebsite_ = nullptr;
};

}  // namespace corvanta
