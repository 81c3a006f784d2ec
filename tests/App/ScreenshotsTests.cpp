// The screenshot script renders every screen it names under Xvfb; each picture must exist and
// show something (a blank or single-colour image means the screen never painted).

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

namespace {

// How many different colours the image holds, sampled on a grid (enough to tell a painted
// screen from an empty one).
int distinctColours(const QImage& image) {
    // Collects the distinct QRgb values seen, alpha included. Sampling every second pixel in both
    // directions reads a quarter of the pixels: an 800×600 picture gives 400×300 = 120000 samples.
    QSet<QRgb> colours;
    // A step of 2 still lands on text strokes and outlines, which are wider than two pixels, so a
    // painted screen still shows many shades.
    const int step = 2;
    for (int y = 0; y < image.height(); y += step) {
        for (int x = 0; x < image.width(); x += step) colours.insert(image.pixel(x, y));
    }
    // The set's size is a qsizetype, so it is narrowed to int for the comparison with 16 below.
    return static_cast<int>(colours.size());
}

// The mean lightness (0-255) of the image, sampled on a grid.
int meanLightness(const QImage& image) {
    // The sum is a long long because each sample adds up to 255. A large picture sampled every
    // fourth pixel could in principle pass the range of an int.
    long long sum = 0;
    long long count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            // QColor::lightness() is the HSL lightness on a 0-255 scale, so the mean stays in the
            // same range as the thresholds 150 and 100 below.
            sum += QColor(image.pixel(x, y)).lightness();
            ++count;
        }
    }
    // A null or empty image gives no samples and reads as 0 rather than dividing by zero. For
    // example, 1000×800 gives 250×200 = 50000 samples, and their sum is divided by that count.
    return count == 0 ? 0 : static_cast<int>(sum / count);
}

TEST(Screenshots, EveryScreenIsRenderedAndNotBlank) {
    // The pictures go into a temporary directory that QTemporaryDir removes when the test ends, so
    // runs do not see each other's files.
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess script;
    // Standard error is merged into standard output, so the single log printed on a failure holds
    // both.
    script.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The script gets the whole system environment plus this variable set to "1".
    environment.insert(QStringLiteral("SCREENSHOTS_SKIP_BUILD"), QStringLiteral("1"));
    script.setProcessEnvironment(environment);
    // The script runs under bash with two arguments: the directory the pictures go to, then the
    // build directory. Its path and the build directory come from the CORVANTA_SOURCE_DIR and
    // CORVANTA_BINARY_DIR macros, joined with the literal at compile time.
    script.start(QStringLiteral("bash"), {QStringLiteral(CORVANTA_SOURCE_DIR "/scripts/screenshots.sh"), out.path(),
                                          QStringLiteral(CORVANTA_BINARY_DIR)});
    // Waits at most 120000 ms (two minutes). A script still running then makes waitForFinished
    // return false, and the test stops here.
    ASSERT_TRUE(script.waitForFinished(120000));
    // The output is read only after the script has finished, so it is complete.
    const QString log = QString::fromLocal8Bit(script.readAll());
    // A crash is checked apart from a non-zero exit code, since a crashed process has no
    // meaningful exit code.
    ASSERT_EQ(script.exitStatus(), QProcess::NormalExit) << log.toStdString();
    ASSERT_EQ(script.exitCode(), 0) << log.toStdString();

    // Each name must have a matching file, name plus ".png", in the output directory.
    for (const char* name : {"generator-password",
                             "generator-passphrase",
                             "generator-popover",
                             "outlined-fields",
                             "detail-login",
                             "detail-card",
                             "detail-identity",
                             "detail-note",
                             "detail-ssh-key",
                             "detail-ssh-key-dark",
                             "detail-passport",
                             "detail-passport-light",
                             "editor-new-ssh-key",
                             "editor-new-ssh-key-refused",
                             "large-type",
                             "large-type-long",
                             "codes-list",
                             "codes-list-empty",
                             "privacy-cover",
                             "section-login",
                             "section-card",
                             "section-identity",
                             "editor-new-login",
                             "editor-new-shared-login",
                             "editor-card",
                             "editor-identity",
                             "quick-access-list",
                             "quick-access-list-dark",
                             "quick-access-generator",
                             "quick-access-locked",
                             "browser-list",
                             "browser-codes",
                             "browser-smallest",
                             "browser-codes-smallest",
                             "browser-empty",
                             "browser-shared-light",
                             "browser-shared-dark",
                             "main-login",
                             "main-lock",
                             "main-lock-dark",
                             "server-headers",
                             "server-headers-dark",
                             "settings",
                             "settings-dark",
                             "settings-logged-out",
                             "settings-no-system-password",
                             "backup-sheet",
                             "backup-sheet-unencrypted",
                             "backup-sheet-unshown",
                             "autofill-master-password",
                             "autofill-master-password-wrong",
                             "autofill-master-password-dark",
                             "autofill-master-password-wrong-dark",
                             "reprompt-detail-light",
                             "reprompt-prompt",
                             "reprompt-prompt-incorrect-dark"}) {
        // Tags every failure inside the loop with the screen's name.
        SCOPED_TRACE(name);
        // QImage is null when the file is missing or cannot be read, which the next check reports
        // along with the script's log.
        const QImage image(out.filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull()) << log.toStdString();
        // At least 200×100 pixels: a window that never got its size would be smaller.
        EXPECT_GE(image.width(), 200);
        EXPECT_GE(image.height(), 100);
        // Text, outlines and icons give many shades; an unpainted window gives one or two.
        EXPECT_GE(distinctColours(image), 16);
    }

    // The stored appearance 2 draws the Settings window dark, 0 (here the light platform look) light.
    const QImage light(out.filePath(QStringLiteral("settings.png")));
    const QImage dark(out.filePath(QStringLiteral("settings-dark.png")));
    // The gap between more than 150 and less than 100 keeps a mid-grey picture from passing either
    // check.
    EXPECT_GT(meanLightness(light), 150);
    EXPECT_LT(meanLightness(dark), 100);
    // The quick-access panel follows the scheme too.
    EXPECT_GT(meanLightness(QImage(out.filePath(QStringLiteral("quick-access-list.png")))), 150);
    EXPECT_LT(meanLightness(QImage(out.filePath(QStringLiteral("quick-access-list-dark.png")))), 100);
    // So does the browser over the shared vault.
    EXPECT_GT(meanLightness(QImage(out.filePath(QStringLiteral("browser-shared-light.png")))), 150);
    EXPECT_LT(meanLightness(QImage(out.filePath(QStringLiteral("browser-shared-dark.png")))), 100);
    // And the AutoFill plug-in's master-password prompt.
    EXPECT_GT(meanLightness(QImage(out.filePath(QStringLiteral("autofill-master-password.png")))), 150);
    EXPECT_LT(meanLightness(QImage(out.filePath(QStringLiteral("autofill-master-password-dark.png")))), 100);
    EXPECT_GT(meanLightness(QImage(out.filePath(QStringLiteral("reprompt-prompt.png")))), 150);
    EXPECT_LT(meanLightness(QImage(out.filePath(QStringLiteral("reprompt-prompt-dark.png")))), 100);
}

}  // namespace
