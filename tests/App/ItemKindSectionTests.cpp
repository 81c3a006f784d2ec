#include "SchemeTestSupport.hpp"
#include "WidgetTestMain.hpp"
#include "corvanta/editor/ItemKindSection.hpp"
#include "corvanta/editor/ItemSectionRows.hpp"
#include "corvanta/editor/LoginEditSection.hpp"
#include "corvanta/editor/SeedStatus.hpp"
#include "corvanta/editor/SshKeyEditSection.hpp"
#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/generator/GeneratorPopover.hpp"
#include "corvanta/generator/PasswordGeneratorModel.hpp"
#include "corvanta/generator/PasswordGeneratorView.hpp"
#include "corvanta/platform/ApplicationActivity.hpp"
#include "corvanta/shell/Appearance.hpp"
#include "vaultstore/items/ItemForm.hpp"
#include "vaultstore/settings/SettingsStore.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>

using namespace corvanta;
using davivived::ItemKind;
using vaultstore::ItemForm;
using vaultstore::SettingsStore;

namespace {

std::string str(std::string_view text) {
    return std::string(text);
}

class SectionTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    SettingsStore settings_{dir_.filePath(QStringLiteral("settings.ini"))};
    ApplicationActivity activity_;
};

// ---- The row tables and the status line, without widgets --------------------------------

TEST(SeedStatus, ChoosesTheFirstMatchingTextOfThree) {
    struct Case {
        const char* seed;
        SeedStatus status;
        const char* text;
    };
    const Case cases[] = {
        {"", SeedStatus::hint, "A base32 secret or an otpauth:// link."},
        {" \t\n", SeedStatus::hint, "A base32 secret or an otpauth:// link."},
        {"!!!", SeedStatus::unreadable, "This secret cannot be read as a code. Check for typos."},
        {"JBSWY3DPEHPK3PXP", SeedStatus::valid, "Valid \u2014 a code will appear on this item."},
        {"otpauth://totp/Example:ada?secret=JBSWY3DPEHPK3PXP", SeedStatus::valid,
         "Valid \u2014 a code will appear on this item."},
    };
    for (const Case& c : cases) {
        ItemForm form(ItemKind::login);
        form.totpSeed = c.seed;
        const SeedStatus status = seedStatus(form.hasUnusableTotpSeed(), form.totpSeed);
        EXPECT_EQ(status, c.status) << c.seed;
        EXPECT_EQ(seedStatusText(status), QString::fromUtf8(c.text)) << c.seed;
    }
    EXPECT_TRUE(seedStatusText(SeedStatus::valid).contains(QChar(0x2014)));
}

TEST(ItemSectionRows, IdentityRowsAreTheEighteenInOrderWithTwoMasked) {
    const std::vector<TextRow> rows = identityRows();
    QStringList labels;
    QStringList masked;
    for (const TextRow& row : rows) {
        labels << row.label;
        if (row.secret) masked << row.label;
    }
    EXPECT_EQ(labels, (QStringList{"Title", "First name", "Middle name", "Last name", "Company", "Username", "Email",
                                   "Phone", "Address 1", "Address 2", "Address 3", "City", "State", "Postal code",
                                   "Country", "SSN", "Passport number", "License number"}));
    EXPECT_EQ(masked, (QStringList{"SSN", "Passport number"}));

    // Each row writes its own property: write a distinct text through every row, read it back.
    ItemForm form(ItemKind::identity);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].text.write(form, QStringLiteral("v%1").arg(i));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].text.read(form), QStringLiteral("v%1").arg(i));
    EXPECT_EQ(form.identityUsername, "v5");
    EXPECT_TRUE(form.username.empty());  // never the login's user name
    EXPECT_EQ(str(form.licenseNumber), "v17");
}

TEST(ItemSectionRows, CardRowsMaskTheNumberAndTheCode) {
    const std::vector<RowSection> sections = cardSections();
    ASSERT_EQ(sections.size(), 2u);
    QStringList labels;
    QStringList masked;
    for (const RowSection& section : sections) {
        EXPECT_TRUE(section.header.isEmpty());
        for (const TextRow& row : section.rows) {
            labels << row.label;
            if (row.secret) masked << row.label;
        }
    }
    EXPECT_EQ(labels,
              (QStringList{"Cardholder name", "Brand", "Number", "Expiry month", "Expiry year", "Security code"}));
    EXPECT_EQ(masked, (QStringList{"Number", "Security code"}));
    ItemForm form(ItemKind::card);
    sections[1].rows[2].text.write(form, QStringLiteral("123"));
    EXPECT_EQ(str(form.securityCode), "123");
}

TEST(ItemSectionRows, TextThatIsNotUtf8IsShownReplacedAndKeptUntilEdited) {
    ItemForm form(ItemKind::login);
    form.username = std::string("ab\xff\xfe") + "c";
    const TextRow row = loginCredentialRows().front();
    const QString shown = row.text.read(form);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("ab")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("c")));
    EXPECT_TRUE(shown.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(form.username, std::string("ab\xff\xfe") + "c");
}

// ---- The sections ------------------------------------------------------------------------

TEST_F(SectionTest, EveryKeystrokeWritesTheForm) {
    ItemForm form(ItemKind::login);
    LoginEditSection section(form, settings_, nullptr, &activity_);
    QSignalSpy edited(&section, &ItemKindSection::formEdited);
    OutlinedTextField* username = section.field(QStringLiteral("Username"));
    ASSERT_NE(username, nullptr);
    QTest::keyClicks(username->lineEntry(), QStringLiteral("ada"));
    EXPECT_EQ(form.username, "ada");
    EXPECT_EQ(edited.count(), 3);
    OutlinedTextField* password = section.field(QStringLiteral("Password"));
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->isSecret());
    QTest::keyClicks(password->lineEntry(), QStringLiteral(" p w "));
    EXPECT_EQ(str(form.password), " p w ");
}

TEST_F(SectionTest, TheSeedStatusFollowsTheSeed) {
    ItemForm form(ItemKind::login);
    LoginEditSection section(form, settings_, nullptr, &activity_);
    EXPECT_EQ(section.seedStatus(), SeedStatus::hint);
    OutlinedTextField* seed = section.field(QStringLiteral("Authenticator secret"));
    ASSERT_NE(seed, nullptr);
    EXPECT_FALSE(seed->isSecret());
    QTest::keyClicks(seed->lineEntry(), QStringLiteral("!!!"));
    EXPECT_EQ(section.seedStatus(), SeedStatus::unreadable);
    EXPECT_EQ(section.seedStatusText()->text(), seedStatusText(SeedStatus::unreadable));
    seed->lineEntry()->clear();
    QTest::keyClicks(seed->lineEntry(), QStringLiteral("JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(section.seedStatus(), SeedStatus::valid);
    EXPECT_EQ(str(form.totpSeed), "JBSWY3DPEHPK3PXP");
    // A change made elsewhere shows after a refresh.
    form.totpSeed = "   ";
    section.refresh();
    EXPECT_EQ(section.seedStatus(), SeedStatus::hint);
}

TEST_F(SectionTest, TheUnreadableSeedsWarningReadsInBothSchemesAndAfterASwitch) {
    const corvanta::testing::FusionStyleScope fusion;
    const std::pair<const char*, QPalette> schemes[] = {{"light", Appearance::lightPalette()},
                                                        {"dark", Appearance::darkPalette()}};
    for (const auto& [first, second] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 0}}) {
        QApplication::setPalette(schemes[first].second);
        ItemForm form(ItemKind::login);
        LoginEditSection section(form, settings_, nullptr, &activity_);
        section.resize(420, section.sizeHint().height());
        section.show();
        QTest::keyClicks(section.field(QStringLiteral("Authenticator secret"))->lineEntry(), QStringLiteral("!!!"));
        ASSERT_EQ(section.seedStatus(), SeedStatus::unreadable);
        for (const std::size_t scheme : {first, second}) {
            SCOPED_TRACE(std::string(schemes[first].first) + ", shown " + schemes[scheme].first);
            QApplication::setPalette(schemes[scheme].second);
            QCoreApplication::processEvents();
            QLabel* warning = section.seedStatusText();
            const QImage shot = section.grab().toImage();
            const QRect area(warning->mapTo(&section, QPoint(0, 0)), warning->size());
            const QColor ground = shot.pixelColor(area.left() - 2, area.center().y());
            EXPECT_GE(corvanta::testing::inkContrast(shot, area, ground), 4.5) << " on " << ground.name().toStdString();
        }
    }
}

TEST_F(SectionTest, WebsiteRowsAreNumberedAndRenumberAfterADelete) {
    ItemForm form(ItemKind::login);
    LoginEditSection section(form, settings_, nullptr, &activity_);
    EXPECT_TRUE(section.websiteFields().empty());
    QTest::mouseClick(section.addWebsiteButton(), Qt::LeftButton);
    QTest::mouseClick(section.addWebsiteButton(), Qt::LeftButton);
    ASSERT_EQ(section.websiteFields().size(), 2u);
    EXPECT_EQ(section.websiteFields()[0]->label(), QStringLiteral("Website 1"));
    EXPECT_EQ(section.websiteFields()[1]->label(), QStringLiteral("Website 2"));
    EXPECT_EQ(form.uris, (std::vector<std::string>{"", ""}));

    QTest::keyClicks(section.websiteFields()[1]->lineEntry(), QStringLiteral("example.com"));
    EXPECT_EQ(form.uris, (std::vector<std::string>{"", "example.com"}));

    auto* deleteFirst = section.websiteFields()[0]->parentWidget()->findChild<QToolButton*>("deleteWebsite");
    ASSERT_NE(deleteFirst, nullptr);
    EXPECT_EQ(deleteFirst->accessibleName(), QStringLiteral("Delete Website 1"));
    QTest::mouseClick(deleteFirst, Qt::LeftButton);
    ASSERT_EQ(section.websiteFields().size(), 1u);
    EXPECT_EQ(section.websiteFields()[0]->label(), QStringLiteral("Website 1"));
    EXPECT_EQ(section.websiteFields()[0]->text(), QStringLiteral("example.com"));
    EXPECT_EQ(form.uris, (std::vector<std::string>{"example.com"}));

    // Several positions at once name the list as it was; positions past the end do nothing.
    form.uris = {"a", "b", "c", "d"};
    section.refresh();
    section.removeWebsites({0, 2, 9});
    EXPECT_EQ(form.uris, (std::vector<std::string>{"b", "d"}));
    ASSERT_EQ(section.websiteFields().size(), 2u);
    EXPECT_EQ(section.websiteFields()[1]->label(), QStringLiteral("Website 2"));
    EXPECT_EQ(section.websiteFields()[1]->text(), QStringLiteral("d"));
}

TEST_F(SectionTest, AGeneratedPasswordReplacesTheOldOneAndClosesThePopover) {
    ItemForm form(ItemKind::login);
    form.password = "old";
    QWidget window;
    auto* section = new LoginEditSection(form, settings_, &window, &activity_);
    window.resize(480, 600);
    window.show();
    QSignalSpy generating(section, &LoginEditSection::generatingChanged);
    EXPECT_FALSE(section->isGenerating());
    QTest::mouseClick(section->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(section->isGenerating());
    GeneratorPopover* popover = section->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    // Placed below the button's bottom edge.
    EXPECT_GE(popover->y(), section->generateButton()->mapToGlobal(QPoint(0, section->generateButton()->height())).y());
    const QString value = popover->generator().generated();
    ASSERT_EQ(value.size(), 20);
    QTest::mouseClick(popover->findChild<QPushButton*>(QStringLiteral("actionButton")), Qt::LeftButton);
    EXPECT_FALSE(section->isGenerating());
    EXPECT_EQ(toQString(form.password), value);
    OutlinedTextField* password = section->field(QStringLiteral("Password"));
    EXPECT_EQ(password->text(), value);
    EXPECT_EQ(password->lineEntry()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(generating.count(), 2);

    // Dismissed without use: the password stays.
    QTest::mouseClick(section->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(section->isGenerating());
    section->popover()->close();
    EXPECT_FALSE(section->isGenerating());
    EXPECT_EQ(toQString(form.password), value);
}

TEST_F(SectionTest, ThePopoverGrowsToShowALongerValueWhole) {
    ItemForm form(ItemKind::login);
    QWidget window;
    auto* section = new LoginEditSection(form, settings_, &window, &activity_);
    window.resize(480, 600);
    window.show();
    QTest::mouseClick(section->generateButton(), Qt::LeftButton);
    GeneratorPopover* popover = section->popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QLabel* value = popover->generator().valueLabel();
    ASSERT_NE(value, nullptr);
    // Every line of the value is inside the label, and the label inside the popover.
    const auto shownWhole = [&] {
        QCoreApplication::processEvents();
        return value->height() >= value->heightForWidth(value->width()) &&
               value->mapTo(popover, QPoint(0, value->height())).y() <= popover->height();
    };
    EXPECT_TRUE(shownWhole());
    const int oneLine = value->height();
    popover->generator().model().setLength(64);
    ASSERT_EQ(popover->generator().generated().size(), 64);
    EXPECT_TRUE(shownWhole());
    EXPECT_GT(value->height(), oneLine);
    EXPECT_EQ(popover->width(), GeneratorPopover::kWidth);
}

TEST_F(SectionTest, CardAndIdentitySectionsMaskOnlyTheirSecrets) {
    ItemForm card(ItemKind::card);
    CardEditSection cardSection(card, nullptr, &activity_);
    for (const char* label : {"Number", "Security code"}) {
        ASSERT_NE(cardSection.field(QString::fromLatin1(label)), nullptr);
        EXPECT_TRUE(cardSection.field(QString::fromLatin1(label))->isSecret()) << label;
    }
    for (const char* label : {"Cardholder name", "Brand", "Expiry month", "Expiry year"}) {
        ASSERT_NE(cardSection.field(QString::fromLatin1(label)), nullptr);
        EXPECT_FALSE(cardSection.field(QString::fromLatin1(label))->isSecret()) << label;
    }
    QTest::keyClicks(cardSection.field(QStringLiteral("Expiry month"))->lineEntry(), QStringLiteral("3"));
    EXPECT_EQ(card.expMonth, "3");

    ItemForm identity(ItemKind::identity);
    identity.username = "login-name";
    IdentityEditSection identitySection(identity, nullptr, &activity_);
    EXPECT_FALSE(identitySection.field(QStringLiteral("License number"))->isSecret());
    EXPECT_EQ(identitySection.field(QStringLiteral("License number"))->revealButton(), nullptr);
    EXPECT_TRUE(identitySection.field(QStringLiteral("SSN"))->isSecret());
    EXPECT_TRUE(identitySection.field(QStringLiteral("Passport number"))->isSecret());
    QTest::keyClicks(identitySection.field(QStringLiteral("Username"))->lineEntry(), QStringLiteral("ada"));
    EXPECT_EQ(identity.identityUsername, "ada");
    EXPECT_EQ(identity.username, "login-name");
}

TEST_F(SectionTest, TheFormsKindChoosesTheSection) {
    QWidget parent;
    ItemForm login(ItemKind::login), card(ItemKind::card), identity(ItemKind::identity), note(ItemKind::secureNote);
    EXPECT_NE(qobject_cast<LoginEditSection*>(makeKindSection(login, settings_, &parent, &activity_)), nullptr);
    EXPECT_NE(qobject_cast<CardEditSection*>(makeKindSection(card, settings_, &parent, &activity_)), nullptr);
    EXPECT_NE(qobject_cast<IdentityEditSection*>(makeKindSection(identity, settings_, &parent, &activity_)), nullptr);
    EXPECT_EQ(makeKindSection(note, settings_, &parent, &activity_), nullptr);
}

}  // namespace

TEST_F(SectionTest, ANewSshKeyIsGeneratedOrPastedAndARefusedPasteKeepsTheKeyItHad) {
    ItemForm form(ItemKind::sshKey);
    form.name = "Deploy";
    std::unique_ptr<ItemKindSection> made(makeKindSection(form, settings_, nullptr, &activity_));
    auto* section = qobject_cast<SshKeyEditSection*>(made.get());
    ASSERT_NE(section, nullptr);
    QSignalSpy edited(section, &ItemKindSection::formEdited);
    EXPECT_FALSE(form.canSave()) << "a new SSH key needs its key";
    EXPECT_TRUE(section->publicKeyLabel()->isHidden());

    QTest::mouseClick(section->generateButton(), Qt::LeftButton);
    ASSERT_NE(form.sshKey(), nullptr);
    const davivived::VaultItem::SshKey generated = *form.sshKey();
    EXPECT_TRUE(std::string_view(*generated.privateKey).starts_with("-----BEGIN OPENSSH PRIVATE KEY-----"));
    EXPECT_TRUE(form.canSave());
    EXPECT_EQ(edited.count(), 1);
    EXPECT_FALSE(section->publicKeyLabel()->isHidden());
    EXPECT_TRUE(section->publicKeyLabel()->text().contains(QString::fromStdString(*generated.publicKey)));
    EXPECT_TRUE(section->fingerprintLabel()->text().contains(QString::fromStdString(*generated.keyFingerprint)));
    EXPECT_FALSE(section->publicKeyLabel()->text().contains(QStringLiteral("PRIVATE")));

    section->setPasteSource([] { return davivived::SecureString("ssh-ed25519 AAAA not a private key"); });
    QTest::mouseClick(section->pasteButton(), Qt::LeftButton);
    EXPECT_EQ(section->errorLabel()->text(),
              QStringLiteral("Paste an unencrypted private key in OpenSSH or PEM form."));
    EXPECT_FALSE(section->errorLabel()->isHidden());
    ASSERT_NE(form.sshKey(), nullptr);
    EXPECT_EQ(*form.sshKey(), generated);

    const davivived::SshKey other = davivived::SshKey::generateEd25519();
    const std::string pasted = "\n" + std::string(other.privateKey) + "\n\n";
    section->setPasteSource([pasted] { return davivived::SecureString(pasted); });
    QTest::mouseClick(section->pasteButton(), Qt::LeftButton);
    EXPECT_TRUE(section->errorLabel()->isHidden());
    ASSERT_NE(form.sshKey(), nullptr);
    EXPECT_EQ(form.sshKey()->privateKey, other.privateKey);
    EXPECT_EQ(form.sshKey()->publicKey, other.publicKey);
    EXPECT_EQ(form.sshKey()->keyFingerprint, other.fingerprint);
    EXPECT_EQ(form.draft().kind(), ItemKind::sshKey);

    // An existing key is edited as a note is: no section.
    const davivived::VaultItem stored{.id = "k", .name = "Deploy", .content = *form.sshKey()};
    ItemForm existing = ItemForm::fromItem(stored);
    EXPECT_EQ(makeKindSection(existing, settings_, nullptr, &activity_), nullptr);
    EXPECT_TRUE(existing.draft().content == stored.content);
}
