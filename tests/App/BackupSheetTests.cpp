// The backup sheet driven as a user drives it, offscreen, over the real session logged in to
// the loopback vault server, with a file chooser that answers at once: when Save… is
// allowed, the files it writes (read back by the independent export reader in
// scripts/vectors), their mode, the proposed name, and every way the flow stops.

#include "WidgetTestMain.hpp"

#include "EnvironmentOverride.hpp"
#include "Files.hpp"
#include "PromptAnswers.hpp"
#include "SchemeTestSupport.hpp"
#include "SettingsTestSupport.hpp"

#include "corvanta/settings/BackupSheet.hpp"
#include "corvanta/settings/SaveFileChooser.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "davivived/crypto/EncString.hpp"
#include "vaultstore/storage/VaultCache.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace corvanta;
using namespace std::chrono_literals;
using corvanta::testing::answerPrompt;
using corvanta::testing::LoopbackSession;
using corvanta::testing::openPrompt;
using corvanta::testing::spinFor;
using corvanta::testing::TemporaryFolder;
using corvanta::testing::waitUntil;
using Choice = BackupSheetModel::Choice;

namespace {

// Answers each request with the next path of its queue (nothing: the user cancelled), later,
// from the event loop, as a dialog would; records the proposed names.
class ScriptedChooser final : public SaveFileChooser {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<QString> proposedNames;

    void chooseJsonFile(QWidget* parent, const QString& proposedName,
                        std::function<void(std::optional<QString>)> done) override {
        proposedNames.push_back(proposedName);
        std::optional<QString> answer;
        if (!answers.empty()) {
            if (answers.front()) answer = QString::fromStdString(answers.front()->string());
            answers.pop_front();
        }
        QMetaObject::invokeMethod(
            parent, [done = std::move(done), answer] { done(answer); }, Qt::QueuedConnection);
    }
};

// 14 December 2026, 01:30 in a zone two hours ahead of UTC.
davivived::Instant justAfterLocalMidnight() {
    using namespace std::chrono;
    return time_point_cast<milliseconds>(sys_days{2026y / December / 14} + 1h + 30min - 2h);
}

mode_t modeOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

int runExportCheck(const std::vector<std::string>& arguments, const char* variable, const std::string& value) {
    const std::filesystem::path script =
        std::filesystem::path(CORVANTA_SOURCE_DIR) / "scripts" / "vectors" / "export_check.py";
    std::string command = "/usr/bin/python3 " + corvanta::testing::shellQuote(script.string());
    for (const std::string& argument : arguments) command += " " + corvanta::testing::shellQuote(argument);
    ::setenv(variable, value.c_str(), 1);
    const int status = std::system(command.c_str());
    ::unsetenv(variable);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The independent checker's verdict on a plain backup: whether it is exactly the export of
// the sync the session cached, under the user key (77: python3-cryptography is missing).
int checkPlainAgainstCache(const LoopbackSession& loopback, const std::filesystem::path& scratch,
                           const std::filesystem::path& plainFile) {
    const auto cached = vaultstore::VaultCache(loopback.folder.path()).load();
    if (!cached) return -1;
    const auto syncFile = scratch / "sync.json";
    corvanta::testing::writeFile(syncFile, cached->syncData);
    return runExportCheck({"plain-from-sync", syncFile.string(), plainFile.string()}, "EXPORT_CHECK_USER_KEY",
                          loopback.fixture().text("userKey"));
}

struct BackupSheetTest : ::testing::Test {
    // The fixture as it is: its first login keeps history entries that cannot be read (an
    // old type-0 string, one under another key), which the export and its checker pass over.
    LoopbackSession loopback;
    TemporaryFolder out;
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();

    void SetUp() override { loopback.login(); }

    std::unique_ptr<BackupSheet> open() {
        BackupSheet::Services services{.chooser = chooser, .now = justAfterLocalMidnight};
        auto sheet = std::make_unique<BackupSheet>(*loopback.session, services);
        sheet->open();
        return sheet;
    }

    static void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    // Presses Save…, answers the master-password prompt (when the vault is open to ask it)
    // and waits until the sheet closed or the flow stopped.
    void save(BackupSheet& sheet) {
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        if (loopback.session->state() == vaultstore::AppSession::State::unlocked) {
            ASSERT_TRUE(answerPrompt(&sheet, QString::fromStdString(LoopbackSession::fixture().text("password"))));
        }
        ASSERT_TRUE(waitUntil([&] { return !sheet.isSaving(); }));
    }
};

TEST_F(BackupSheetTest, SaveIsAllowedForTheUnencryptedFormatOrTwoEqualNonEmptyPasswords) {
    struct Case {
        const char* name;
        Choice choice;
        const char* password;
        const char* confirm;
        bool allowed;
    };
    // clang-format off
    const Case cases[] = {
        {"both empty", Choice::encrypted, "", "", false},
        {"no confirmation", Choice::encrypted, "secret", "", false},
        {"confirmation only", Choice::encrypted, "", "secret", false},
        {"a trailing space", Choice::encrypted, "secret", "secret ", false},
        {"another case", Choice::encrypted, "Secret", "secret", false},
        {"one character", Choice::encrypted, "x", "x", true},
        {"equal", Choice::encrypted, "correct horse", "correct horse", true},
        {"unencrypted, empty", Choice::unencrypted, "", "", true},
        {"unencrypted, mismatched", Choice::unencrypted, "a", "b", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = open();
        EXPECT_EQ(sheet->model().choice(), Choice::encrypted);
        type(sheet->passwordField(), QString::fromUtf8(c.password));
        type(sheet->confirmField(), QString::fromUtf8(c.confirm));
        if (c.choice == Choice::unencrypted) QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
        EXPECT_EQ(sheet->model().canSave(), c.allowed);
        EXPECT_EQ(sheet->saveButton()->isEnabled(), c.allowed);
        // Return presses the default button only when it is allowed.
        QTest::keyClick(sheet->confirmField(), Qt::Key_Return);
        EXPECT_EQ(sheet->isSaving(), c.allowed);
        // An allowed save waits at the master-password prompt; cancelling it ends the save.
        if (c.allowed) {
            MasterPasswordPrompt* prompt = openPrompt(sheet.get());
            ASSERT_NE(prompt, nullptr);
            prompt->reject();
        }
        EXPECT_TRUE(waitUntil([&] { return !sheet->isSaving(); }));
    }
}

TEST_F(BackupSheetTest, SwitchingTheFormatHidesThePasswordsWithoutClearingThem) {
    auto sheet = open();
    EXPECT_FALSE(sheet->warningLabel()->isVisible());
    type(sheet->passwordField(), QStringLiteral("kept"));
    QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
    EXPECT_EQ(sheet->model().choice(), Choice::unencrypted);
    EXPECT_FALSE(sheet->passwordField()->isVisible());
    EXPECT_TRUE(sheet->warningLabel()->isVisible());
    EXPECT_EQ(sheet->warningLabel()->text(),
              QStringLiteral("Every password in the vault will be readable in the file."));
    QTest::mouseClick(sheet->encryptedSegment(), Qt::LeftButton);
    EXPECT_TRUE(sheet->passwordField()->isVisible());
    EXPECT_EQ(sheet->passwordField()->text(), QStringLiteral("kept"));
    EXPECT_EQ(sheet->model().password(), "kept");
    EXPECT_EQ(sheet->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->confirmField()->echoMode(), QLineEdit::Password);
}

TEST_F(BackupSheetTest, TheWarningReadsInBothSchemesAndAfterASwitch) {
    const corvanta::testing::FusionStyleScope fusion;
    const std::pair<const char*, QPalette> schemes[] = {{"light", Appearance::lightPalette()},
                                                        {"dark", Appearance::darkPalette()}};
    for (const auto& [first, second] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 0}}) {
        QApplication::setPalette(schemes[first].second);
        auto sheet = open();
        QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
        ASSERT_TRUE(sheet->warningLabel()->isVisible());
        for (const std::size_t scheme : {first, second}) {
            SCOPED_TRACE(std::string(schemes[first].first) + ", shown " + schemes[scheme].first);
            QApplication::setPalette(schemes[scheme].second);
            QCoreApplication::processEvents();
            const QImage shot = sheet->grab().toImage();
            QLabel* warning = sheet->warningLabel();
            const QRect area(warning->mapTo(sheet.get(), QPoint(0, 0)), warning->size());
            const QColor ground = shot.pixelColor(area.right() + 1, area.top() + 1);
            EXPECT_EQ(ground, schemes[scheme].second.color(QPalette::Window));
            EXPECT_GE(corvanta::testing::inkContrast(shot, area, ground), 4.5) << " on " << ground.name().toStdString();
        }
    }
}

TEST_F(BackupSheetTest, BothFormatsAreWrittenPrivatelyAndOpenWithAnotherReader) {
    const auto plainFile = out.path() / "plain.json";
    const auto envelopeFile = out.path() / "envelope.json";
    // An earlier file readable by everyone is replaced by a private one.
    { std::ofstream(envelopeFile) << "old"; }
    std::filesystem::permissions(envelopeFile, std::filesystem::perms(0644));

    auto plainSheet = open();
    QTest::mouseClick(plainSheet->unencryptedSegment(), Qt::LeftButton);
    chooser->answers.push_back(plainFile);
    save(*plainSheet);
    EXPECT_EQ(plainSheet->result(), QDialog::Accepted);
    EXPECT_FALSE(plainSheet->isVisible());

    auto envelopeSheet = open();
    type(envelopeSheet->passwordField(), QStringLiteral("backup pass"));
    type(envelopeSheet->confirmField(), QStringLiteral("backup pass"));
    chooser->answers.push_back(envelopeFile);
    save(*envelopeSheet);
    EXPECT_EQ(envelopeSheet->result(), QDialog::Accepted);

    EXPECT_EQ(modeOf(plainFile), 0600u);
    EXPECT_EQ(modeOf(envelopeFile), 0600u);
    ASSERT_EQ(chooser->proposedNames.size(), 2u);
    EXPECT_EQ(chooser->proposedNames[0], QStringLiteral("corvanta_export_20261213.json"));

    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is missing";
    // The plain file is exactly the export of the cached sync with the user key.
    const int plainStatus = checkPlainAgainstCache(loopback, out.path(), plainFile);
    if (plainStatus == 77) GTEST_SKIP() << "python3-cryptography is missing";
    EXPECT_EQ(plainStatus, 0);
    // The protected file opens with its password to the same export, and not with another.
    EXPECT_EQ(
        runExportCheck({"envelope", envelopeFile.string(), plainFile.string()}, "EXPORT_CHECK_PASSWORD", "backup pass"),
        0);
    EXPECT_EQ(runExportCheck({"envelope", envelopeFile.string(), plainFile.string()}, "EXPORT_CHECK_PASSWORD",
                             "backup pass "),
              1);
}

TEST(ExportFileName, IsTheDateInUtc) {
    using namespace std::chrono;
    // Run in a zone two hours ahead of UTC, where the local date is already the next day.
    const corvanta::testing::EnvironmentOverride zone("TZ", std::string("EET-2"));
    ::tzset();
    struct Case {
        davivived::Instant instant;
        const char* name;
    };
    for (const Case& c :
         {Case{justAfterLocalMidnight(), "corvanta_export_20261213.json"},
          Case{time_point_cast<milliseconds>(sys_days{2026y / December / 14}), "corvanta_export_20261214.json"},
          Case{time_point_cast<milliseconds>(sys_days{2027y / January / 1}) - 1ms, "corvanta_export_20261231.json"},
          Case{davivived::Instant{}, "corvanta_export_19700101.json"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exportFileName(c.instant), QString::fromLatin1(c.name));
    }
}

TEST_F(BackupSheetTest, ACancelledChooserKeepsTheSheetAsItWasAndSaveAsksAgain) {
    auto sheet = open();
    QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
    chooser->answers.push_back(std::nullopt);
    save(*sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->errorLabel()->isHidden());
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    chooser->answers.push_back(out.path() / "second.json");
    save(*sheet);
    EXPECT_EQ(chooser->proposedNames.size(), 2u);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(std::filesystem::exists(out.path() / "second.json"));
}

TEST_F(BackupSheetTest, AFailedWriteShowsTheSystemsReasonAndALaterSaveClosesTheSheet) {
    auto sheet = open();
    QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
    chooser->answers.push_back(out.path() / "no such folder" / "backup.json");
    save(*sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->errorLabel()->isHidden());
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("Could not save the file: No such file or directory."));
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));

    // Editing does not clear the text; the next Save… does.
    QTest::mouseClick(sheet->encryptedSegment(), Qt::LeftButton);
    QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
    EXPECT_FALSE(sheet->errorLabel()->isHidden());
    chooser->answers.push_back(out.path() / "backup.json");
    save(*sheet);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(std::filesystem::exists(out.path() / "backup.json"));
}

TEST_F(BackupSheetTest, ABackupSweepsWhatKilledBackupsOfAnyDayLeftAndNothingOfTheUsers) {
    // Left in the folder by plain backups killed before their rename, on other days.
    const std::vector<std::string> leftovers = {".corvanta_export_20261101.json.tmp-k2m4p6r8t0",
                                                ".corvanta_export_19991231.json.tmp-0123456789"};
    // The user's own files, some only looking like a backup's temporary.
    const std::vector<std::string> users = {
        ".export.json.tmp-my-notes",
        ".corvanta_export_20261101.json.tmp-abcdefghi",    // nine characters
        ".corvanta_export_20261101.json.tmp-abcdefghijk",  // eleven
        ".corvanta_export_2026110.json.tmp-abcdefghij",    // no date of eight digits
        ".corvanta_export_20261101.json.bak.tmp-abcdefghij",
        ".notes.json.tmp-abcdefghij",  // another file's, not a backup's
        "corvanta_export_20261101.json",
    };
    for (const auto& name : leftovers) std::ofstream(out / name) << R"({"items":["every password"]})";
    for (const auto& name : users) std::ofstream(out / name) << "the user's own";

    auto sheet = open();
    QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
    chooser->answers.push_back(out / "my-backup.json");  // whatever name the user chose
    save(*sheet);
    EXPECT_FALSE(sheet->isVisible());

    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out.path())) names.insert(entry.path().filename());
    std::set<std::string> expected(users.begin(), users.end());
    expected.insert("my-backup.json");
    EXPECT_EQ(names, expected);
    for (const auto& name : users) EXPECT_EQ(corvanta::testing::readFile(out / name), "the user's own") << name;
}

TEST_F(BackupSheetTest, AVaultLockedWhileTheSheetIsOpenGivesOneTextAndNoChooser) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
    };
    const Case cases[] = {
        {"locked", [&] { loopback.session->lock(vaultstore::AppSession::LockReason::automatic); }},
        {"no cached vault", [&] { std::filesystem::remove(loopback.vaultFile()); }},
        {"an unreadable cache", [&] { std::ofstream(loopback.vaultFile(), std::ios::trunc) << "not json"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (loopback.session->state() != vaultstore::AppSession::State::unlocked) loopback.login();
        auto sheet = open();
        QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
        c.breakIt();
        chooser->proposedNames.clear();
        save(*sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("Could not create the backup."));
        EXPECT_FALSE(sheet->errorLabel()->isHidden());
        EXPECT_TRUE(chooser->proposedNames.empty());
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    }
}

// An account that shares items through organisations: `refuseExport` adds an enabled policy
// that forbids exporting the vault.
struct SharedBackupSheetTest : ::testing::Test {
    static corvanta::testing::SharedVaultSetup setupWith(bool refuseExport) {
        auto setup = corvanta::testing::SharedVaultSetup::make(LoopbackSession::fixture().userKey());
        if (refuseExport) {
            setup.organizations.policies.push_back(boost::json::object{{"id", "0b000000-0000-4000-8000-0000000000a0"},
                                                                       {"organizationId", setup.acme},
                                                                       {"type", 10},
                                                                       {"enabled", true},
                                                                       {"data", nullptr},
                                                                       {"object", "policy"}});
        }
        return setup;
    }
    TemporaryFolder out;
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();

    std::unique_ptr<BackupSheet> open(LoopbackSession& loopback) {
        BackupSheet::Services services{.chooser = chooser, .now = justAfterLocalMidnight};
        auto sheet = std::make_unique<BackupSheet>(*loopback.session, services);
        sheet->open();
        return sheet;
    }
};

TEST_F(SharedBackupSheetTest, SaysSharedItemsAreLeftOutAndOnlyOwnersOfAnAccountWithoutOrganisationsSeeNoLine) {
    const auto setup = setupWith(false);
    LoopbackSession shared({}, &setup);
    shared.login();
    auto sheet = open(shared);
    EXPECT_FALSE(sheet->sharedNote()->isHidden());
    EXPECT_EQ(
        sheet->sharedNote()->text(),
        QStringLiteral("Shared items are not included; an organisation's items are exported by its administrators."));
    EXPECT_TRUE(sheet->refusalLabel()->isHidden());
    EXPECT_FALSE(sheet->saveButton()->isHidden());

    QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
    chooser->answers.push_back(out.path() / "backup.json");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(answerPrompt(sheet.get(), QString::fromStdString(LoopbackSession::fixture().text("password"))));
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSaving(); }));
    EXPECT_TRUE(std::filesystem::exists(out.path() / "backup.json"));

    LoopbackSession personal;
    personal.login();
    EXPECT_TRUE(open(personal)->sharedNote()->isHidden());
}

TEST_F(SharedBackupSheetTest, AnOrganisationThatForbidsExportingIsSaidAtOnceAndNothingIsAskedOrWritten) {
    const auto setup = setupWith(true);
    LoopbackSession shared({}, &setup);
    shared.login();
    auto sheet = open(shared);
    EXPECT_FALSE(sheet->refusalLabel()->isHidden());
    EXPECT_EQ(sheet->refusalLabel()->text(), QStringLiteral("Your organisation does not allow exporting the vault."));
    EXPECT_TRUE(sheet->saveButton()->isHidden());
    EXPECT_FALSE(sheet->passwordField()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->confirmField()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->encryptedSegment()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->cancelButton()->isHidden());
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        if (label != sheet->refusalLabel() && label != sheet->titleLabel()) {
            EXPECT_FALSE(label->isVisibleTo(sheet.get())) << label->text().toStdString();
        }
    }

    // Not even a direct call reaches the session or the chooser.
    QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
    chooser->answers.push_back(out.path() / "backup.json");
    sheet->save();
    QTest::qWait(50);
    EXPECT_FALSE(sheet->isSaving());
    EXPECT_TRUE(chooser->proposedNames.empty());
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

// The label of the sheet that reads `text`, or null.
const QLabel* labelSaying(const QWidget& sheet, const QString& text) {
    for (const QLabel* label : sheet.findChildren<QLabel*>()) {
        if (label->text() == text) return label;
    }
    return nullptr;
}

TEST(BackupSheetModelUnshown, SaysHowManyItemsTheBackupLeavesOutAsTheyCannotBeShown) {
    BackupSheetModel model;
    EXPECT_EQ(model.unshownItems(), 0U);
    EXPECT_EQ(model.unshownNote(), std::nullopt);
    struct Case {
        std::size_t count;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {1, QStringLiteral("1 item stored in a form Corvanta cannot show yet is not in this backup.")},
        {3, QStringLiteral("3 items stored in a form Corvanta cannot show yet are not in this backup.")},
        {0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        QSignalSpy changed(&model, &BackupSheetModel::unshownItemsChanged);
        model.setUnshownItems(c.count);
        EXPECT_EQ(model.unshownItems(), c.count);
        EXPECT_EQ(model.unshownNote(), c.note);
        EXPECT_EQ(changed.count(), 1);
        model.setUnshownItems(c.count);
        EXPECT_EQ(changed.count(), 1);
    }
}

// The fixture's vault holds one item of a kind this client does not know; the sheet says, as
// soon as it opens and whatever the format, how many such items the backup leaves out.
TEST(BackupSheetUnshown, TheSheetSaysHowManyItemsAreLeftOutBeforeAnythingIsWritten) {
    const auto unknownKind = [](const boost::json::value& cipher) {
        const auto* type = cipher.as_object().if_contains("type");
        return type != nullptr && type->is_int64() && (type->as_int64() < 1 || type->as_int64() > 8);
    };
    struct Case {
        const char* name;
        std::function<void(boost::json::value&)> adjust;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {"the fixture's one",
         {},
         QStringLiteral("1 item stored in a form Corvanta cannot show yet is not in this backup.")},
        {"two more: a key without its part and a newer stored form",
         [](boost::json::value& tree) {
             auto& ciphers = tree.at("ciphers").as_array();
             ciphers.push_back(boost::json::object{
                 {"id", "c0000000-0000-4000-8000-0000000000f1"}, {"type", 5}, {"sshKey", nullptr}, {"name", "x"}});
             ciphers.push_back(boost::json::object{{"id", "c0000000-0000-4000-8000-0000000000f2"},
                                                   {"type", 1},
                                                   {"data", R"({"format_version": 2})"},
                                                   {"name", "x"}});
         },
         QStringLiteral("3 items stored in a form Corvanta cannot show yet are not in this backup.")},
        {"none",
         [&](boost::json::value& tree) {
             auto& ciphers = tree.at("ciphers").as_array();
             ciphers.erase(std::remove_if(ciphers.begin(), ciphers.end(), unknownKind), ciphers.end());
         },
         std::nullopt},
    };
    const QString anyCount = QStringLiteral(" stored in a form Corvanta cannot show yet ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackSession loopback(c.adjust);
        loopback.login();
        auto chooser = std::make_shared<ScriptedChooser>();
        BackupSheet sheet(*loopback.session, BackupSheet::Services{.chooser = chooser, .now = justAfterLocalMidnight});
        sheet.open();
        EXPECT_EQ(sheet.model().unshownItems(), loopback.session->sharing().unshownItems);
        if (!c.note) {
            for (const QLabel* label : sheet.findChildren<QLabel*>()) {
                EXPECT_FALSE(label->isVisible() && label->text().contains(anyCount)) << label->text().toStdString();
            }
            continue;
        }
        for (QPushButton* segment : {sheet.encryptedSegment(), sheet.unencryptedSegment()}) {
            QTest::mouseClick(segment, Qt::LeftButton);
            const QLabel* note = labelSaying(sheet, *c.note);
            ASSERT_NE(note, nullptr);
            EXPECT_TRUE(note->isVisible());
            // Laid out inside the sheet, above the buttons, with room for its text.
            const QRect area(note->mapTo(&sheet, QPoint(0, 0)), note->size());
            EXPECT_TRUE(sheet.rect().contains(area));
            EXPECT_LT(area.bottom(), sheet.saveButton()->mapTo(&sheet, QPoint(0, 0)).y());
            EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        }
        EXPECT_TRUE(chooser->proposedNames.empty());
    }
}

// A vault with an archived SSH key that asks for the master password and a passport: both
// files hold them, the plain one decrypted (as a second reader builds it from the cached sync),
// the protected one only inside its encrypted data, which opens to the plain file.
TEST(BackupSheetLaterKinds, ReachBothFilesAsTheVaultHoldsThem) {
    const auto encrypted = [](std::string_view text) {
        return davivived::EncString::encrypt(davivived::asBytes(text), LoopbackSession::fixture().userKey())
            .serialized();
    };
    LoopbackSession loopback([&](boost::json::value& tree) {
        auto& ciphers = tree.at("ciphers").as_array();
        ciphers.push_back(boost::json::object{
            {"id", "c0000000-0000-4000-8000-0000000000e1"},
            {"type", 5},
            {"name", encrypted("Deploy key")},
            {"reprompt", 1},
            {"archivedDate", "2025-02-03T04:05:06.789Z"},
            {"sshKey",
             {{"privateKey",
               encrypted("-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg==\n-----END OPENSSH PRIVATE KEY-----")},
              {"publicKey", encrypted("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI")},
              {"keyFingerprint", encrypted("SHA256:abc/def")}}}});
        ciphers.push_back(boost::json::object{{"id", "c0000000-0000-4000-8000-0000000000e2"},
                                              {"type", 8},
                                              {"name", encrypted("Passport")},
                                              {"passport", {{"passportNumber", encrypted("X1234567")}}}});
    });
    loopback.login();
    TemporaryFolder out;
    auto chooser = std::make_shared<ScriptedChooser>();
    const auto saveAs = [&](const std::filesystem::path& file, const QString& password) {
        BackupSheet sheet(*loopback.session, BackupSheet::Services{.chooser = chooser, .now = justAfterLocalMidnight});
        sheet.open();
        if (password.isEmpty()) {
            QTest::mouseClick(sheet.unencryptedSegment(), Qt::LeftButton);
        } else {
            sheet.passwordField()->setText(password);
            sheet.confirmField()->setText(password);
        }
        chooser->answers.push_back(file);
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        ASSERT_TRUE(answerPrompt(&sheet, QString::fromStdString(LoopbackSession::fixture().text("password"))));
        EXPECT_TRUE(waitUntil([&] { return !sheet.isSaving(); }));
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    };
    const auto plainFile = out.path() / "plain.json";
    const auto envelopeFile = out.path() / "envelope.json";
    saveAs(plainFile, {});
    saveAs(envelopeFile, QStringLiteral("backup pass"));

    const std::string plain = corvanta::testing::readFile(plainFile);
    const std::string envelope = corvanta::testing::readFile(envelopeFile);
    const boost::json::value document = boost::json::parse(plain);
    std::map<std::string, boost::json::object> items;
    for (const auto& item : document.at("items").as_array()) {
        items.emplace(std::string(item.at("id").as_string()), item.as_object());
    }
    const auto& key = items.at("c0000000-0000-4000-8000-0000000000e1");
    EXPECT_EQ(key.at("archivedDate"), "2025-02-03T04:05:06.789Z");
    EXPECT_EQ(key.at("reprompt"), 1);
    EXPECT_EQ(key.at("sshKey").at("keyFingerprint"), "SHA256:abc/def");
    EXPECT_EQ(items.at("c0000000-0000-4000-8000-0000000000e2").at("passport"),
              (boost::json::object{{"passportNumber", "X1234567"}}));
    for (const char* clear : {"X1234567", "SHA256:abc", "sshKey", "passport\"", "archivedDate"}) {
        EXPECT_EQ(envelope.find(clear), std::string::npos) << clear;
    }

    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is missing";
    const int plainStatus = checkPlainAgainstCache(loopback, out.path(), plainFile);
    if (plainStatus == 77) GTEST_SKIP() << "python3-cryptography is missing";
    EXPECT_EQ(plainStatus, 0);
    EXPECT_EQ(
        runExportCheck({"envelope", envelopeFile.string(), plainFile.string()}, "EXPORT_CHECK_PASSWORD", "backup pass"),
        0);
}

TEST_F(BackupSheetTest, TheLiveChooserIsQtsOwnDialogProposingTheName) {
    BackupSheet::Services services{.chooser = {}, .now = justAfterLocalMidnight};
    BackupSheet sheet(*loopback.session, services);
    sheet.open();
    QTest::mouseClick(sheet.unencryptedSegment(), Qt::LeftButton);
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(answerPrompt(&sheet, QString::fromStdString(LoopbackSession::fixture().text("password"))));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = sheet.findChild<QFileDialog*>(QString::fromLatin1(QtSaveFileChooser::kDialogName));
        return dialog != nullptr && dialog->isVisible();
    }));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("json"));
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_TRUE(dialog->selectedFiles().front().endsWith(QStringLiteral("/corvanta_export_20261213.json")));
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_TRUE(sheet.isVisible());
}

}  // namespace

// A backup holds every secret of the vault in one file: "Save…" asks for the master password
// before anything is exported or a file dialog opens, and a wrong one writes nothing.
TEST_F(BackupSheetTest, SaveAsksForTheMasterPasswordFirstAndAWrongOneWritesNothing) {
    auto sheet = open();
    QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
    chooser->answers.push_back(out.path() / "backup.json");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    MasterPasswordPrompt* prompt = openPrompt(sheet.get());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->sentence()->text(), BackupSheet::confirmationSentence());
    EXPECT_TRUE(chooser->proposedNames.empty());

    ASSERT_TRUE(answerPrompt(sheet.get(), QStringLiteral("not the password")));
    ASSERT_TRUE(waitUntil([&] { return !prompt->isBusy(); }));
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_FALSE(prompt->message()->isHidden());
    EXPECT_EQ(prompt->message()->text(), QStringLiteral("Incorrect master password."));
    EXPECT_TRUE(chooser->proposedNames.empty());
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));

    // Cancelled: the sheet stays as it was, and nothing is written.
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSaving(); }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->errorLabel()->isHidden());
    EXPECT_TRUE(chooser->proposedNames.empty());
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));

    // The right one: the dialog opens, and the file is written.
    save(*sheet);
    EXPECT_EQ(chooser->proposedNames.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(out.path() / "backup.json"));
}

TEST_F(BackupSheetTest, ALockWhileThePromptIsOpenClosesItAndExportsNothing) {
    auto sheet = open();
    QTest::mouseClick(sheet->unencryptedSegment(), Qt::LeftButton);
    chooser->answers.push_back(out.path() / "backup.json");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    const QPointer<MasterPasswordPrompt> prompt = openPrompt(sheet.get());
    ASSERT_FALSE(prompt.isNull());
    // Typed and sent, then the vault locks before the answer comes.
    prompt->field()->setText(QString::fromStdString(LoopbackSession::fixture().text("password")));
    QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
    loopback.session->lock(vaultstore::AppSession::LockReason::automatic);
    ASSERT_TRUE(waitUntil([&] { return prompt.isNull(); }));
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSaving(); }));
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(chooser->proposedNames.empty());
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}
