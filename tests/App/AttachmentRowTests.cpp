// The detail column's "Attachments" section as real widgets on the offscreen platform, with a
// saving double the test drives: what each row shows, the suggested name, the progress bar
// and "Cancel" while a save runs, and what the row says when it ends.

#include "DisplayFakes.hpp"
#include "WidgetTestMain.hpp"
#include "corvanta/display/AttachmentRow.hpp"
#include "corvanta/display/ItemDetailView.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <string>

using namespace corvanta;
using corvanta::testing::FakeDisplayServices;
using davivived::Attachment;
using davivived::Instant;
using davivived::VaultItem;

namespace {

// A saving double: records what was asked, and lets the test report progress and the end.
struct SavingDouble {
    // The destination the row passed to save; it stays empty until a save starts, so a test can
    // check that the row asked for exactly the path the chooser returned.
    std::optional<QString> path;
    // The row's progress and end callbacks from the latest save, which the test calls itself to
    // play the saving service; each new save replaces both.
    std::function<void(std::uint64_t)> progress;
    std::function<void(const AttachmentSaving::Result&)> done;
    // Every save number passed to cancel, in call order.
    std::vector<std::uint64_t> cancelled;
    QString suggested;
    // The path the chooser hands back at once, with no dialog, so a click on "Save…" runs straight
    // on into save.
    QString choose = QStringLiteral("/tmp/chosen/passport.pdf");

    AttachmentSaving saving() {
        AttachmentSaving out;
        // Every save answers with number 7, so a later cancel can be checked against that exact
        // value; the item and attachment ids are ignored.
        out.save = [this](const std::string&, const std::string&, const QString& to, auto onProgress, auto onDone) {
            path = to;
            progress = std::move(onProgress);
            done = std::move(onDone);
            return std::uint64_t{7};
        };
        out.cancel = [this](std::uint64_t number) { cancelled.push_back(number); };
        // The chooser records the proposed name and calls back synchronously, so the save has
        // already started by the time the click returns.
        out.chooseDestination = [this](QWidget*, const QString& name, std::function<void(const QString&)> chosen) {
            suggested = name;
            chosen(choose);
        };
        return out;
    }
};

// Three attachments for the row's cases: a named file with a ready size name, one with neither a
// file name nor a size name (the row must use placeholder text and format the size itself), and
// one whose name holds a slash and a control byte.
VaultItem itemWithFiles() {
    return VaultItem{.id = "i1",
                     .name = "Travel",
                     .attachments = {
                         Attachment{.id = "a1", .fileName = "passport.pdf", .size = 1234567, .sizeName = "1.18 MB"},
                         Attachment{.id = "a2", .size = 2048},
                         Attachment{.id = "a3", .fileName = "a/b\x01.txt"},
                     }};
}

// Each test gets fresh fakes and a fresh double; the double must outlive every row built from its
// saving(), because the callbacks capture its this.
class AttachmentRowTest : public ::testing::Test {
protected:
    FakeDisplayServices fake_{Instant{}};
    SavingDouble double_;
};

TEST_F(AttachmentRowTest, TheDetailListsEachFileWithItsNameAndSize) {
    ItemDetailView view(fake_.services, [] {});
    // The saving has to be given before setItem; the plain view below shows that without one no
    // attachments section is built.
    view.setAttachmentSaving(double_.saving());
    view.setItem(itemWithFiles());
    auto* section = view.findChild<QWidget*>(QStringLiteral("attachmentsSection"));
    ASSERT_NE(section, nullptr);
    const auto rows = section->findChildren<AttachmentRow*>();
    // One row per attachment, in the item's order.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->nameLabel()->text(), QStringLiteral("passport.pdf"));
    EXPECT_EQ(rows[0]->sizeLabel()->text(), QStringLiteral("1.18 MB"));
    // Attachment a2 has no file name, so its row shows this fixed text.
    EXPECT_EQ(rows[1]->nameLabel()->text(), QStringLiteral("File name could not be opened"));
    // With no size name the row formats the byte count through QLocale, so the expected text
    // follows the test machine's locale, not a fixed string.
    EXPECT_EQ(rows[1]->sizeLabel()->text(), QLocale().formattedDataSize(2048));
    EXPECT_EQ(rows[0]->saveButton()->text(), QStringLiteral("Save…"));
    // The progress bar stays hidden until a save starts.
    EXPECT_TRUE(rows[0]->progressBar()->isHidden());

    // Without a way to save, no section.
    ItemDetailView plain(fake_.services, [] {});
    plain.setItem(itemWithFiles());
    EXPECT_EQ(plain.findChild<QWidget*>(QStringLiteral("attachmentsSection")), nullptr);
}

TEST_F(AttachmentRowTest, SuggestedNamesCannotLeaveTheChosenFolder) {
    // The slash and the control byte each become '_', so the suggestion is one path component.
    EXPECT_EQ(AttachmentRow::suggestedName(std::string("a/b\x01.txt")), QStringLiteral("a_b_.txt"));
    // Slashes are replaced but dots are kept, turning "../../x" into the single file name
    // ".._.._x".
    EXPECT_EQ(AttachmentRow::suggestedName(std::string("../../x")), QStringLiteral(".._.._x"));
    // A bare ".." would name the parent folder, so it falls back to "attachment", as a missing
    // name does.
    EXPECT_EQ(AttachmentRow::suggestedName(std::string("..")), QStringLiteral("attachment"));
    EXPECT_EQ(AttachmentRow::suggestedName(std::nullopt), QStringLiteral("attachment"));
    EXPECT_EQ(AttachmentRow::suggestedName(std::string("plan.pdf")), QStringLiteral("plan.pdf"));
}

TEST_F(AttachmentRowTest, ASaveShowsProgressAndCancelThenSaysWhereItWent) {
    const auto saving = double_.saving();
    // Attachment a1, whose size is 1234567 bytes; the progress check below depends on that size.
    AttachmentRow row(saving, "i1", itemWithFiles().attachments[0]);
    row.show();
    QTest::mouseClick(row.saveButton(), Qt::LeftButton);
    EXPECT_EQ(double_.suggested, QStringLiteral("passport.pdf"));
    ASSERT_EQ(double_.path, double_.choose);
    EXPECT_FALSE(row.progressBar()->isHidden());
    EXPECT_FALSE(row.cancelButton()->isHidden());
    // "Save…" is disabled while a save runs, so a second save cannot start over the first.
    EXPECT_FALSE(row.saveButton()->isEnabled());

    // 1234567 / 2 + 1 = 617284 bytes; on the bar's 0..1000 scale that is 617284000 / 1234567 ≈
    // 500.0004, so 500 whether the row rounds or truncates, whereas 617283 would truncate to 499.
    double_.progress(1234567 / 2 + 1);
    EXPECT_EQ(row.progressBar()->maximum(), 1000);
    EXPECT_EQ(row.progressBar()->value(), 500);

    QTest::mouseClick(row.cancelButton(), Qt::LeftButton);
    // Cancel sends the number that save returned, here 7.
    EXPECT_EQ(double_.cancelled, std::vector<std::uint64_t>{7});

    // The double reports the end itself, as the saving service would after a cancel or a finish.
    double_.done(AttachmentSaving::Result{.saved = true});
    EXPECT_TRUE(row.progressBar()->isHidden());
    EXPECT_TRUE(row.cancelButton()->isHidden());
    EXPECT_TRUE(row.saveButton()->isEnabled());
    // The success text names the path that the save was given.
    EXPECT_EQ(row.statusLabel()->text(), QStringLiteral("Saved to /tmp/chosen/passport.pdf."));
    EXPECT_FALSE(row.statusLabel()->isHidden());
}

TEST_F(AttachmentRowTest, AFailureSaysWhyAndACancelSaysNothing) {
    const auto saving = double_.saving();
    AttachmentRow row(saving, "i1", itemWithFiles().attachments[1]);
    // saveTo starts a save for a given path directly, with no chooser.
    row.saveTo(QStringLiteral("/tmp/x"));
    // A result with only a message set is a failure, and the row shows that message word for word.
    double_.done(AttachmentSaving::Result{.message = "This file could not be opened: it is damaged or was changed."});
    EXPECT_EQ(row.statusLabel()->text(),
              QStringLiteral("This file could not be opened: it is damaged or was changed."));
    EXPECT_FALSE(row.statusLabel()->isHidden());

    row.saveTo(QStringLiteral("/tmp/x"));
    // Starting another save hides the outcome of the previous one.
    EXPECT_TRUE(row.statusLabel()->isHidden());
    // A cancelled end shows no status and enables "Save…" again.
    double_.done(AttachmentSaving::Result{.cancelled = true});
    EXPECT_TRUE(row.statusLabel()->isHidden());
    EXPECT_TRUE(row.saveButton()->isEnabled());
}

TEST_F(AttachmentRowTest, ARowGoneBeforeItsSaveEndedIsNotTouched) {
    const auto saving = double_.saving();
    // Made on the heap so it can be deleted while the double still holds its progress and end
    // callbacks.
    auto* row = new AttachmentRow(saving, "i1", itemWithFiles().attachments[0]);
    row->saveTo(QStringLiteral("/tmp/x"));
    delete row;
    // The callbacks of a deleted row must not reach it; the test passes by running these calls
    // without crashing.
    double_.progress(10);
    double_.done(AttachmentSaving::Result{.saved = true});
    SUCCEED();
}

}  // namespace
