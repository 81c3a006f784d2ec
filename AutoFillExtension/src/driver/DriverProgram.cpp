/*
 * Runs one invocation of the AutoFill driver: it parses the command line into one of three modes
 * (serve a request read from a file or stdin, ask for consent, or show settings), checks that a
 * display can be used when a window may be needed, then starts Qt and hands over to that mode's
 * runner. For a request, the parsed kind is dispatched to the view controller, and DriverContext
 * records the first outcome and ends the event loop. The outcome's JSON then goes to stdout and
 * its exit status becomes the process's. TestDriver, which acts only on --test-* options, plays
 * the person by looking at the current screen every 50 ms. The usage log is flushed and the
 * derivation queue closed as the driver ends, whichever way it ends.
 */
#include "driver/DriverProgram.hpp"

#include "driver/ConsentDialog.hpp"
#include "driver/DriverRequest.hpp"
#include "driver/DriverResult.hpp"
#include "driver/ProviderSettingsPage.hpp"
#include "provider/BackgroundWork.hpp"
#include "provider/CredentialProviderViewController.hpp"
#include "screens/AutoFillRootView.hpp"
#include "screens/ItemListModel.hpp"
#include "screens/MasterPasswordPromptView.hpp"
#include "screens/NavigationFrame.hpp"
#include "screens/PasskeyRegistrationView.hpp"
#include "screens/UnsupportedRequestView.hpp"
#include "screens/VaultUnlockView.hpp"
#include "setup/ProviderRegistry.hpp"

#include "corvanta/fields/OutlinedTextField.hpp"
#include "corvanta/fields/SaveToChoice.hpp"
#include "corvanta/text/LiteralLabel.hpp"

#include "vaultstore/fill/HostExtractor.hpp"
#include "vaultstore/fill/PublishedIdentities.hpp"
#include "vaultstore/storage/SharedContainer.hpp"
#include "vaultstore/storage/UsageLog.hpp"

#include "platform/auth/PolkitAuthenticator.hpp"
#include "platform/display/DisplayProbe.hpp"

#include <boost/json.hpp>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace autofill {

namespace {

// Prefixes each message that fail and runConsent write to stderr.
constexpr const char* kProgram = "corvanta-autofill";

// Everything the command line sets. The defaults are a request run with a 60-second test timeout
// and system authentication on; the --test-* fields are read by TestDriver, runConsent and
// runRequest's timer.
struct Options {
    enum class Mode { request, consent, settings };
    Mode mode = Mode::request;
    std::optional<std::string> requestFile;
    std::optional<std::string> passwordFile;
    std::optional<std::string> pick;
    std::optional<std::string> saveTo;
    // Each --test-collection adds one name, and chooseVault ticks all of them.
    std::vector<std::string> collections;
    bool cancel = false;
    std::optional<std::string> screenshot;
    std::optional<std::string> answer;
    // Read by runRequest's timer, which ends the run only while TestDriver still waits on a step
    // of its own.
    int timeoutSeconds = 60;
    bool systemAuth = true;
};

// Marks mistakes in the command line or in the files it names. These are caught apart from other
// errors so that their message is printed without the "failed:" prefix.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Consumes the next argument as this option's value and advances i, so the loop skips it;
        // an option given last, with no value, throws. For example, "--test-pick Work" sets pick
        // to "Work" and moves i past "Work".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(argument + " needs a value");
            return argv[++i];
        };
        if (argument == "--consent") {
            options.mode = Options::Mode::consent;
        } else if (argument == "--settings") {
            options.mode = Options::Mode::settings;
        } else if (argument == "--test-password-file") {
            options.passwordFile = value();
        } else if (argument == "--test-pick") {
            options.pick = value();
        } else if (argument == "--test-save-to") {
            options.saveTo = value();
        } else if (argument == "--test-collection") {
            options.collections.push_back(value());
        } else if (argument == "--test-cancel") {
            options.cancel = true;
        } else if (argument == "--test-screenshot") {
            options.screenshot = value();
        } else if (argument == "--test-answer") {
            options.answer = value();
            // Checked here so that runConsent can map any answer other than allow to the deny
            // button.
            if (*options.answer != "allow" && *options.answer != "deny")
                throw UsageError("--test-answer: allow or deny");
        } else if (argument == "--test-timeout") {
            try {
                // std::stoi takes a leading number, so "30s" gives 30; text with no leading number
                // throws and is reported as a usage error.
                options.timeoutSeconds = std::stoi(value());
            } catch (const std::exception&) {
                throw UsageError("--test-timeout needs a number of seconds");
            }
        } else if (argument == "--no-system-auth") {
            options.systemAuth = false;
        } else if (argument == "-" || argument.empty() || argument[0] != '-') {
            if (options.requestFile) throw UsageError("only one request file");
            options.requestFile = argument;
        } else {
            throw UsageError("unknown option " + argument);
        }
    }
    return options;
}

std::string readRequest(const Options& options) {
    std::ostringstream text;
    // With no file named, or with "-", all of stdin is read until end of input.
    if (!options.requestFile || *options.requestFile == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(*options.requestFile, std::ios::binary);
        if (!in) throw UsageError("cannot read " + *options.requestFile);
        text << in.rdbuf();
    }
    return std::move(text).str();
}

davivived::SecureString readPasswordFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("cannot read the password file");
    davivived::SecureString password;
    // Only the first line is taken, without its newline, so an empty file gives an empty password.
    for (char c = 0; in.get(c) && c != '\n';) password.push_back(c);
    return password;
}

/// Waits for the background work that must finish (a passkey save's server write and cache),
/// not for a key derivation, whose unlock the driver no longer needs.
void finishBackgroundWork() {
    backgroundDerivations()->close();
    // Blocks until Qt's global thread pool has no running or queued task.
    QThreadPool::globalInstance()->waitForDone();
}

// Returns the error status so that callers can write return fail(...).
int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return DriverResult::kErrorStatus;
}

/// The system's side of the request: keeps the first outcome and ends the event loop.
class DriverContext final : public ProviderContext {
public:
    // Empty until the first completion or cancel. runRequest reads it to tell a run that produced
    // a result from one that ended some other way.
    std::optional<DriverResult> result;

    void completeRequest(PasswordCredential credential) override { finish(std::move(credential)); }
    void completeOneTimeCodeRequest(OneTimeCodeCredential credential) override { finish(std::move(credential)); }
    void completeAssertionRequest(PasskeyAssertionCredential credential) override { finish(std::move(credential)); }
    void completeRegistrationRequest(PasskeyRegistrationCredential credential,
                                     std::function<void(bool)> completion) override {
        finish(std::move(credential));
        // The completion is told true whether or not this outcome was the one kept.
        if (completion) completion(true);
    }
    void cancelRequest(ProviderErrorCode code) override { finish(code); }

private:
    void finish(DriverResult::Outcome outcome) {
        // Later outcomes are dropped, so a window closed after a fill cannot replace the fill with
        // a cancel.
        if (result) return;
        result = DriverResult{std::move(outcome)};
        // Queued on a zero timer, so the loop stops only after control returns to it. A result set
        // before exec starts is seen by runRequest, which then skips exec.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
};

/// The request's window: closing it is the user's "Cancel".
class RequestWindow final : public QWidget {
public:
    explicit RequestWindow(std::function<void()> onClose) : onClose_(std::move(onClose)) {
        setWindowTitle(QStringLiteral("Corvanta AutoFill"));
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The callback runs before the close is accepted, so the cancel is recorded while the
        // window still exists.
        if (onClose_) onClose_();
        event->accept();
    }

private:
    std::function<void()> onClose_;
};

/// Plays the person in tests, and only as far as its options ask: it types the password only
/// with a password file, takes the screenshot only when asked, picks only the item it is
/// given and cancels only when told to. Everything else is left to the person at the window,
/// so without a test option it does nothing at all.
class TestDriver final : public QObject {
public:
    TestDriver(const Options& options, CredentialProviderViewController& controller, QWidget& window)
        : options_(options), controller_(controller), window_(window) {
        if (options.passwordFile) password_ = readPasswordFile(*options.passwordFile);
        connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        timer_.start(50);
    }

    /// Whether one of its own steps is still to come: only those are given up on when the
    /// timeout passes; a choice left to the person is never cut short.
    bool waiting() const {
        // With only --test-screenshot, this turns false once the shot is taken. With --test-pick
        // or --test-cancel, it stays true until a step or stop sets done_.
        return !done_ &&
               ((password_ && !typed_) || (options_.screenshot && !shot_) || options_.pick || options_.cancel);
    }
    // Set by stop or by runRequest's timeout; when set, runRequest reports it instead of any
    // result.
    std::optional<std::string> error;

private:
    // Called every 50 ms on the screen the controller shows now. The flags below keep a repeated
    // tick from repeating an action already taken.
    void step() {
        QWidget* screen = controller_.currentScreen();
        // Nothing is done before the window is visible, so a screenshot is never taken of a window
        // that is not shown.
        if (screen == nullptr || !window_.isVisible()) return;
        // The picked item asks for the master password: the password file answers it too, and
        // "Cancel" is pressed there when nothing answers it.
        if (auto* prompt = qobject_cast<MasterPasswordPromptView*>(screen)) return answerPrompt(*prompt);
        if (done_) return;
        if (auto* picker = qobject_cast<AutoFillRootView*>(screen)) {
            if (!picker->isUnlocked()) {
                // With --test-cancel and no password file, the locked screen is cancelled at once.
                // With a password file, the vault is unlocked first and the cancel comes on a
                // later tick.
                if (options_.cancel && !password_) return finish(picker->frame()->cancelButton());
                typePassword(picker->unlockView());
                return;
            }
            // Returns only when the save failed and the run has stopped; otherwise the same tick
            // goes on to cancel or pick.
            if (!takeScreenshot()) return;
            if (options_.cancel) return finish(picker->frame()->cancelButton());
            if (options_.pick) {
                const auto* model = picker->listView()->model();
                for (int row = 0; row < model->rowCount(); ++row) {
                    // Compares the row's display text exactly, and the first matching row is
                    // activated.
                    if (model->index(row, 0).data().toString().toStdString() == *options_.pick) {
                        done_ = true;
                        picker->activateRow(row);
                        return;
                    }
                }
                // Reached only once the list is unlocked and shown, so an empty list also stops
                // the run here.
                return stop("no listed item is called " + *options_.pick);
            }
            return;
        }
        if (auto* registration = qobject_cast<PasskeyRegistrationView*>(screen)) {
            if (registration->failureView() != nullptr) {
                // A save the person started failed: theirs to try again, not the script's.
                if (!saveStarted_) return;
                return stop("the passkey could not be saved: " +
                            registration->errorMessage().value_or(QString()).toStdString());
            }
            if (!registration->isUnlocked()) {
                if (options_.cancel && !password_) return finish(registration->frame()->cancelButton());
                typePassword(registration->unlockView());
                return;
            }
            // Set before choosing, so a stop inside chooseVault is not retried on the next tick.
            if (!vaultChosen_) {
                vaultChosen_ = true;
                if (!chooseVault(*registration)) return;
            }
            // While a save is running, the screenshot is skipped and the tick moves on.
            if (!registration->isSaving() && !takeScreenshot()) return;
            if (options_.cancel) return finish(registration->frame()->cancelButton());
            // Once a save has started, later ticks only look for a failure or a cancel, so the
            // pick is never tried twice.
            if (!options_.pick || saveStarted_ || registration->isSaving()) return;
            // The new item is picked by the text its button shows, as the person reads it.
            if (registration->newItemButton()->text() ==
                corvanta::literalLabel(QString::fromStdString(*options_.pick))) {
                saveStarted_ = true;
                // The new-item choice passes no destination id.
                registration->beginSave(std::nullopt);
                return;
            }
            // Existing destinations are matched by their raw name, unlike the new-item button's
            // shown label.
            for (const auto& item : registration->destinations()) {
                if (item.name == *options_.pick) {
                    saveStarted_ = true;
                    registration->beginSave(item.id);
                    return;
                }
            }
            return stop("no destination is called " + *options_.pick);
        }
        // Only a --test-cancel run acts here; otherwise the refusal screen is left to the person.
        if (auto* refusal = qobject_cast<UnsupportedRequestView*>(screen)) {
            if (options_.cancel) return finish(refusal->frame()->cancelButton());
        }
    }

    /// Chooses the new login's vault and ticks its collections, as the options say, by the
    /// texts the person reads, once the list shows; false when one is not offered and the run
    /// has stopped.
    bool chooseVault(PasskeyRegistrationView& registration) {
        // With no vault and no collection named, the choice already on screen is kept.
        if (!options_.saveTo && options_.collections.empty()) return true;
        corvanta::SaveToChoice* choice = registration.saveToChoice();
        if (choice == nullptr) {
            stop("no \"Save to\" choice is offered");
            return false;
        }
        if (options_.saveTo) {
            const int index = choice->menu()->findText(QString::fromStdString(*options_.saveTo), Qt::MatchExactly);
            if (index < 0) {
                stop("no vault to save to is called " + *options_.saveTo);
                return false;
            }
            choice->menu()->setCurrentIndex(index);
        }
        for (const std::string& name : options_.collections) {
            const QString shown = corvanta::literalLabel(QString::fromStdString(name));
            QCheckBox* found = nullptr;
            // There is no break, so the last box whose text matches is the one ticked.
            for (auto* box : choice->collections()->findChildren<QCheckBox*>()) {
                if (box->text() == shown) found = box;
            }
            if (found == nullptr) {
                stop("no collection is called " + name);
                return false;
            }
            found->setChecked(true);
        }
        return true;
    }

    /// Saves the window once, when asked to; false when that failed and the run has stopped.
    bool takeScreenshot() {
        // shot_ is set before saving, so a failed save is not retried on every tick.
        if (!options_.screenshot || shot_) return true;
        shot_ = true;
        if (window_.grab().save(QString::fromStdString(*options_.screenshot))) return true;
        stop("could not save the screenshot");
        return false;
    }

    void typePassword(VaultUnlockView* view) {
        // Waits while the view is busy, so any error from the attempt is read only after the
        // attempt ends.
        if (view == nullptr || !password_ || view->isBusy()) return;
        // A later visit that finds an error means the typed password was refused, and the run
        // stops rather than typing it again.
        if (typed_ && view->errorMessage()) return stop("the unlock failed: " + view->errorMessage()->toStdString());
        if (typed_) return;
        typed_ = true;
        view->passwordField()->setText(QString::fromUtf8(password_->data(), static_cast<qsizetype>(password_->size())));
        view->unlock();
    }

    void answerPrompt(MasterPasswordPromptView& prompt) {
        // Same pattern as typePassword: an error shown after the one answer, once the prompt is
        // idle, stops the run.
        if (promptAnswered_ && !prompt.isBusy() && prompt.errorMessage()) {
            return stop("the master password was not confirmed: " + prompt.errorMessage()->toStdString());
        }
        if (promptAnswered_) return;
        // With no password file, the prompt is left to the person unless cancelling was asked for.
        if (!password_) {
            if (options_.cancel) {
                promptAnswered_ = true;
                prompt.cancelButton()->click();
            }
            return;
        }
        promptAnswered_ = true;
        prompt.passwordField()->setText(
            QString::fromUtf8(password_->data(), static_cast<qsizetype>(password_->size())));
        prompt.confirm();
    }

    void finish(QPushButton* button) {
        done_ = true;
        button->click();
    }

    void stop(const std::string& message) {
        done_ = true;
        error = message;
        // Ends the event loop with the error status, and runRequest then prints this message
        // instead of a result.
        QCoreApplication::exit(DriverResult::kErrorStatus);
    }

    // Held by reference, so the Options must outlive the driver, as runRequest's do.
    const Options& options_;
    CredentialProviderViewController& controller_;
    QWidget& window_;
    std::optional<davivived::SecureString> password_;
    QTimer timer_;
    bool typed_ = false;
    bool shot_ = false;
    bool saveStarted_ = false;
    bool promptAnswered_ = false;
    bool vaultChosen_ = false;
    bool done_ = false;
};

// The published identities of the given services' hosts (related by the host rule), or of a
// passkey's relying party, in the file's order: {"suggestions": [entries of "identities.json"]}.
int printSuggestions(const std::vector<ServiceIdentifier>& services) {
    const auto hosts = CredentialProviderViewController::serviceHosts(services);
    // A candidate is offered when its host is related to any requested host; a candidate with no
    // host is not offered.
    const auto matches = [&](std::string_view candidate) {
        const auto host = vaultstore::HostExtractor::host(candidate);
        return host && std::any_of(hosts.begin(), hosts.end(),
                                   [&](const std::string& h) { return vaultstore::HostExtractor::related(*host, h); });
    };
    // Entries are copied in the order read from the vault directory's identities file, which keeps
    // that file's order.
    const auto all = vaultstore::PublishedIdentities::read(vaultstore::SharedContainer::vaultDirectory() /
                                                           vaultstore::PublishedIdentities::fileName);
    vaultstore::PublishedIdentities offered;
    for (const auto& p : all.passwords) {
        if (matches(p.serviceIdentifier)) offered.passwords.push_back(p);
    }
    for (const auto& c : all.oneTimeCodes) {
        if (matches(c.serviceIdentifier)) offered.oneTimeCodes.push_back(c);
    }
    for (const auto& k : all.passkeys) {
        if (matches(k.relyingPartyIdentifier)) offered.passkeys.push_back(k);
    }
    boost::json::object out;
    // The filtered set is serialized and parsed again so that only its "identities" member is
    // placed under "suggestions".
    out["suggestions"] = boost::json::parse(offered.json()).as_object().at("identities");
    const std::string text = boost::json::serialize(out) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int runConsent(const Options& options) {
    const ProviderRegistry registry;
    // If AutoFill is already enabled, nothing is asked and 0 is returned without showing the
    // dialog.
    if (registry.isEnabled()) return 0;
    ConsentDialog dialog;
    // Any close of the dialog ends the loop. Only Accepted writes the setting, and a failed write
    // is reported but still ends normally.
    QObject::connect(&dialog, &QDialog::finished, [&](int answer) {
        if (answer == QDialog::Accepted) {
            try {
                registry.setEnabled(true);
            } catch (const std::exception&) {
                std::fprintf(stderr, "%s: the setting could not be saved\n", kProgram);
            }
        }
        QCoreApplication::exit(0);
    });
    // open does not block, so the exec below runs the loop that shows the dialog and delivers the
    // test click.
    dialog.open();
    if (options.answer) {
        // The click is delayed 100 ms so the dialog is shown first. It is bound to the dialog, so
        // the timer is dropped if the dialog is gone.
        QTimer::singleShot(100, &dialog,
                           [&] { (*options.answer == "allow" ? dialog.allowButton() : dialog.denyButton())->click(); });
    }
    QApplication::exec();
    // The exit status comes from the stored setting, so a failed write after Allow still gives 1.
    return registry.isEnabled() ? 0 : 1;
}

int runSettings() {
    ProviderSettingsPage page{ProviderRegistry()};
    page.show();
    QApplication::exec();
    return 0;
}

// Whether serving the request may need a person at a screen.
bool needsWindow(const Options& options, const std::optional<DriverRequest>& request) {
    // Consent and settings always need a window. A request needs one unless it is silent or asks
    // for suggestions, and a missing request needs none.
    if (options.mode != Options::Mode::request) return true;
    return request && !std::holds_alternative<DriverRequest::Silent>(request->kind) &&
           !std::holds_alternative<DriverRequest::Suggestions>(request->kind);
}

int runRequest(const Options& options, const DriverRequest& request) {
    // Suggestions are answered from the published file alone, before any controller or window
    // exists.
    if (const auto* suggestions = std::get_if<DriverRequest::Suggestions>(&request.kind)) {
        return printSuggestions(suggestions->serviceIdentifiers);
    }

    std::shared_ptr<platform::Authenticator> authenticator;
    // Without --no-system-auth, a system authenticator is created; with it, a null pointer is
    // passed to the controller.
    if (options.systemAuth) authenticator = std::make_shared<platform::PolkitAuthenticator>();

    DriverContext context;
    CredentialProviderViewController controller(context,
                                                CredentialProviderViewController::Environment::live(authenticator));

    struct Dispatch {
        CredentialProviderViewController& c;
        void operator()(const DriverRequest::PasswordList& r) const { c.prepareCredentialList(r.serviceIdentifiers); }
        void operator()(const DriverRequest::OneTimeCodeList& r) const {
            c.prepareOneTimeCodeCredentialList(r.serviceIdentifiers);
        }
        void operator()(const DriverRequest::PasskeyAssertionList& r) const {
            c.prepareCredentialList(r.serviceIdentifiers, r.parameters);
        }
        void operator()(const DriverRequest::Interface& r) const { c.prepareInterfaceToProvideCredential(r.request); }
        void operator()(const DriverRequest::Silent& r) const { c.provideCredentialWithoutUserInteraction(r.request); }
        void operator()(const DriverRequest::Registration& r) const {
            c.prepareInterfaceForPasskeyRegistration(r.request);
        }
        void operator()(const DriverRequest::Suggestions&) const {}
    };

    // Closing the window records userCanceled only when no outcome has been recorded yet.
    RequestWindow window([&] {
        if (!context.result) context.cancelRequest(ProviderErrorCode::userCanceled);
    });
    std::optional<TestDriver> testDriver;
    std::visit(Dispatch{controller}, request.kind);

    // If dispatch has already recorded an outcome, the window, the test driver and the event loop
    // are all skipped.
    if (!context.result) {
        QWidget* view = controller.view();
        // The controller's view fills a window of its fixed size, so the window cannot be resized.
        view->setParent(&window);
        window.setFixedSize(CredentialProviderViewController::kViewWidth,
                            CredentialProviderViewController::kViewHeight);
        view->setGeometry(0, 0, CredentialProviderViewController::kViewWidth,
                          CredentialProviderViewController::kViewHeight);
        // Created only after the view is placed, because it watches and grabs this window.
        testDriver.emplace(options, controller, window);
        window.show();
        // The timeout ends only a run that TestDriver is still waiting on. With no test options,
        // for example, the person may take longer than the timeout.
        QTimer::singleShot(options.timeoutSeconds * 1000, &window, [&] {
            if (testDriver->waiting()) {
                testDriver->error = "timed out";
                QCoreApplication::exit(DriverResult::kErrorStatus);
            }
        });
        QApplication::exec();
    }
    // A test failure takes precedence over any recorded outcome, and background work is still
    // waited for first.
    if (testDriver && testDriver->error) {
        finishBackgroundWork();
        return fail(*testDriver->error);
    }
    if (!context.result) return fail("the request ended without a result");

    // The outcome is written and flushed before the wait for background work, so a reader of
    // stdout gets the answer without waiting on that work.
    const auto json = context.result->json();
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fflush(stdout);
    // A passkey save that the user cancelled still finishes: the server write stands.
    window.hide();
    finishBackgroundWork();
    return context.result->exitStatus();
}

}  // namespace

int runDriver(int argc, char** argv) {
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& error) {
        return fail(error.what());
    }
    std::optional<DriverRequest> request;
    try {
        if (options.mode == Options::Mode::request) {
            // The system never hands a request to a provider the user switched off.
            if (!ProviderRegistry().isEnabled()) {
                std::fputs("AutoFill is turned off for Corvanta.\n", stderr);
                return DriverResult::kErrorStatus;
            }
            // Only request mode reads a request. In the other modes request stays empty, and
            // needsWindow then decides by mode alone.
            request = DriverRequest::parse(readRequest(options));
        }
    } catch (const DriverRequestError& error) {
        return fail(std::string("bad request: ") + error.what());
    } catch (const UsageError& error) {
        return fail(error.what());
    } catch (const std::exception& error) {
        return fail(std::string("failed: ") + error.what());
    }

    if (!needsWindow(options, request)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");  // shows nothing, so needs no display
    } else if (!platform::DisplayProbe::prepareQt(argc, argv)) {
        // Asked before Qt starts: Qt aborts on a display it cannot open, and without any
        // display a window would wait for a person who can never see it.
        std::fprintf(stderr, "%s needs a graphical session for this request: no display could be opened.\n", kProgram);
        return DriverResult::kErrorStatus;
    }
    // Qt starts only after the platform is settled, because QApplication picks its platform when
    // it is constructed.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvanta-autofill"));
    // Closing the request window therefore cancels rather than quits; the loop ends through the
    // outcome's queued exit.
    QApplication::setQuitOnLastWindowClosed(false);
    // A fill recorded while another program held the usage log's lock is written as the
    // driver ends, whichever way it ends, within the same bound as a record.
    struct FlushUsageAtEnd {
        // Declared before abandonDerivations, so it is destroyed after it, and both run before app
        // is destroyed.
        ~FlushUsageAtEnd() { vaultstore::UsageLog::flushAll(vaultstore::UsageLog::lockWait); }
    } flushUsage;
    // The application's end waits for the pool, whichever way the driver ends: a derivation
    // still running is no longer waited for by then.
    struct AbandonDerivationsAtEnd {
        ~AbandonDerivationsAtEnd() { backgroundDerivations()->close(); }
    } abandonDerivations;
    try {
        switch (options.mode) {
            case Options::Mode::consent:
                return runConsent(options);
            case Options::Mode::settings:
                return runSettings();
            case Options::Mode::request:
                // request always holds a value here, because request mode either parsed one or
                // returned above.
                return runRequest(options, *request);
        }
    } catch (const UsageError& error) {
        return fail(error.what());
    } catch (const std::exception& error) {
        return fail(std::string("failed: ") + error.what());
    }
    // Reached only if mode holds none of the three enumerators.
    return DriverResult::kErrorStatus;
}

}  // namespace autofill
