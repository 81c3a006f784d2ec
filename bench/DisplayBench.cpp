// The item display's redraws, next to one PBKDF2-SHA256 of 600,000 rounds through OpenSSL
// measured in the same run: the codes list of a vault with 1,000 one-time-code logins on
// its once-a-second tick (the entries recomputed from all items, the codes of the visible
// rows drawn), the detail of an item shown (its rows built, laid out and painted), and the
// detail of a note of 50,000 characters without a break: shown, painted again, and selected
// across by the mouse.
// The widgets run on Qt's offscreen platform; the clock is moved by hand, one second a tick.
//
//   build/bench/DisplayBench [--benchmark_filter=CodesListTick ...]

#include "RatioReporter.hpp"
#include "ReferenceDerivation.hpp"
#include "SyntheticAccount.hpp"

#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/CodesListView.hpp"
#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/ItemDetailView.hpp"
#include "corvanta/display/SelectableLabel.hpp"
#include "corvanta/display/Ticker.hpp"
#include "platform/clipboard/Clipboard.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QMouseEvent>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

using corvanta::bench::RatioReporter;
using corvanta::bench::SyntheticAccount;
using davivived::Instant;
using davivived::SecureString;
using davivived::VaultItem;

namespace {

constexpr std::size_t kCodeLogins = 1'000;
// The list column of the 960 by 640 main window.
constexpr int kListWidth = 360;
constexpr int kListHeight = 600;

class CountingClipboard final : public platform::Clipboard {
public:
    bool setText(std::string_view, bool) override { return ++changes_ > 0; }
    void clear() override { ++changes_; }
    std::uint64_t changeCount() const override { return changes_; }

private:
    std::uint64_t changes_ = 0;
};

// Everything the displays need, with a clock the benchmark moves.
struct Surroundings {
    CountingClipboard clipboard;
    corvanta::ClipboardHelper helper{clipboard, [](std::chrono::milliseconds, std::function<void()>) {}};
    Instant now{std::chrono::seconds(1'700'000'000)};
    corvanta::Ticker ticker{[this] { return now; }, corvanta::Ticker::Mode::manual};
    corvanta::DisplayServices services{helper, ticker, [](const std::string&) {}};
};

// Logins with seeds of every shape the codes list meets: bare Base32 secrets and otpauth
// links with 6 or 8 digits, 30 or 60 seconds, all three algorithms; names in no order.
std::vector<VaultItem> codeLogins(std::size_t count) {
    static const char* const kSecrets[] = {"JBSWY3DPEHPK3PXP", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
                                           "KRSXG5CTMVRXEZLUKN2XAZLSKNSWG4TFOQ"};
    static const char* const kAlgorithms[] = {"SHA1", "SHA256", "SHA512"};
    std::vector<VaultItem> items;
    items.reserve(count);
    std::uint64_t state = SyntheticAccount::kDefaultSeed;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto pick = static_cast<std::size_t>(state >> 33);
        const std::string secret = kSecrets[pick % 3];
        std::string seed = secret;
        if (pick % 4 != 0) {
            seed = "otpauth://totp/Site:user?secret=" + secret + "&algorithm=" + kAlgorithms[(pick / 3) % 3] +
                   "&digits=" + (pick % 5 == 0 ? "8" : "6") + "&period=" + (pick % 7 == 0 ? "60" : "30");
        }
        items.push_back(
            VaultItem{.id = "item-" + std::to_string(i),
                      .name = "Site " + std::to_string(pick % 100'000),
                      .content = VaultItem::Login{.username = "user" + std::to_string(i) + "@example.com",
                                                  .password = SecureString("password"),
                                                  .totpSeed = SecureString(std::string_view(seed)),
                                                  .uris = {"https://site" + std::to_string(i) + ".example/login"}}});
    }
    return items;
}

// The reference: the master key's derivation through OpenSSL.
void Pbkdf2Reference(benchmark::State& state) {
    corvanta::bench::runReferenceDerivation(state);
}

// One tick of the codes list: a second later, the entries from all items again, the
// visible rows drawn with their codes, seconds and rings.
void CodesListTick(benchmark::State& state) {
    Surroundings around;
    const std::vector<VaultItem> items = codeLogins(kCodeLogins);
    corvanta::CodesListView view(
        around.services, [&]() -> const std::vector<VaultItem>& { return items; }, [](const std::string&) {});
    view.resize(kListWidth, kListHeight);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        around.now += std::chrono::seconds(1);
        around.ticker.fire();
        view.list()->viewport()->repaint();
    }
    state.counters["rows"] = static_cast<double>(view.model().rowCount());
}

// The two halves of a tick apart: the codes of the visible rows without drawing (the logins
// unchanged since the last tick), and the drawing of the visible rows without a new tick.
void CodesListCodes(benchmark::State& state) {
    Surroundings around;
    const std::vector<VaultItem> items = codeLogins(kCodeLogins);
    corvanta::CodesListModel model(around.services, [&]() -> const std::vector<VaultItem>& { return items; }, {});
    for (auto _ : state) {
        around.now += std::chrono::seconds(1);
        model.tick(around.now);
        for (int row = 0; row < 14; ++row) benchmark::DoNotOptimize(model.codeAt(row));
    }
}

// A tick right after a sync changed a login: the entries are made again from all items.
void CodesListTickAfterChange(benchmark::State& state) {
    Surroundings around;
    std::vector<VaultItem> items = codeLogins(kCodeLogins);
    corvanta::CodesListView view(
        around.services, [&]() -> const std::vector<VaultItem>& { return items; }, [](const std::string&) {});
    view.resize(kListWidth, kListHeight);
    view.show();
    QCoreApplication::processEvents();
    std::size_t renamed = 0;
    for (auto _ : state) {
        items[renamed % items.size()].name += "x";
        ++renamed;
        around.now += std::chrono::seconds(1);
        around.ticker.fire();
        view.list()->viewport()->repaint();
    }
}

void CodesListPaint(benchmark::State& state) {
    Surroundings around;
    const std::vector<VaultItem> items = codeLogins(kCodeLogins);
    corvanta::CodesListView view(
        around.services, [&]() -> const std::vector<VaultItem>& { return items; }, [](const std::string&) {});
    view.resize(kListWidth, kListHeight);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) view.list()->viewport()->repaint();
}

// A detail view in its surroundings, shown at a window's size (with `item` in it, when given)
// and settled.
struct ShownDetail {
    explicit ShownDetail(const VaultItem* item = nullptr) {
        view.resize(520, 720);
        view.show();
        if (item != nullptr) view.setItem(*item);
        QCoreApplication::processEvents();
    }
    Surroundings around;
    corvanta::ItemDetailView view{around.services, [] {}, [] {}};
};

// Shows `shown` one after the other in one detail view, each built, laid out and painted.
void showInTurn(benchmark::State& state, const std::vector<VaultItem>& shown) {
    ShownDetail detail;
    corvanta::ItemDetailView& view = detail.view;
    std::size_t next = 0;
    for (auto _ : state) {
        view.setItem(shown[next]);
        next = (next + 1) % shown.size();
        QCoreApplication::sendPostedEvents();
        view.repaint();
    }
}

// Showing the detail of an item: a login with every section, a card and an identity in
// turn, each built, laid out and painted.
void ShowItemDetail(benchmark::State& state) {
    std::vector<VaultItem> shown = codeLogins(1);
    VaultItem& login = shown.front();
    login.notes = "Call before noon";
    login.folderName = "Finance";
    login.customFields = {
        {.name = "PIN", .value = SecureString("4821"), .kind = VaultItem::CustomField::Kind::hidden},
        {.name = "Branch", .value = SecureString("Main"), .kind = VaultItem::CustomField::Kind::text}};
    shown.push_back(VaultItem{.id = "card",
                              .name = "Card",
                              .content = VaultItem::Card{.cardholderName = "Ada Lovelace",
                                                         .brand = "Visa",
                                                         .number = SecureString("4111 1111 1111 1111"),
                                                         .expMonth = "12",
                                                         .expYear = "2030",
                                                         .code = SecureString("739")}});
    shown.push_back(VaultItem{.id = "identity",
                              .name = "Identity",
                              .content = VaultItem::Identity{.firstName = "Ada",
                                                             .lastName = "Lovelace",
                                                             .address1 = "1 Main St",
                                                             .city = "London",
                                                             .email = "ada@example.com",
                                                             .ssn = SecureString("078-05-1120")}});
    showInTurn(state, shown);
}

// Notes that are one long token pasted without a break: two of them, so that showing one
// after the other builds the detail anew each time.
constexpr std::size_t kLongNoteCharacters = 50'000;

std::vector<VaultItem> longNotes() {
    std::vector<VaultItem> notes;
    for (const char* id : {"note-a", "note-b"}) {
        std::string text(kLongNoteCharacters, 'x');
        std::uint64_t state = SyntheticAccount::kDefaultSeed + notes.size();
        for (char& c : text) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            c = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[(state >> 33) % 62];
        }
        notes.push_back(VaultItem{.id = id, .name = "Token", .content = VaultItem::SecureNote{}});
        notes.back().notes = std::move(text);
    }
    return notes;
}

// The detail of a long note shown: built, laid out and painted (in view, its first lines).
void ShowLongNoteDetail(benchmark::State& state) {
    showInTurn(state, longNotes());
}

// The long note's detail, shown, painted again (an expose, a scroll, a blink elsewhere).
void RepaintLongNoteDetail(benchmark::State& state) {
    const std::vector<VaultItem> notes = longNotes();
    ShownDetail detail(&notes.front());
    corvanta::ItemDetailView& view = detail.view;
    view.repaint();
    for (auto _ : state) view.repaint();
}

// The mouse dragged across the long note, selecting: each move, and what it changed painted.
void DragAcrossLongNote(benchmark::State& state) {
    const std::vector<VaultItem> notes = longNotes();
    ShownDetail detail(&notes.front());
    corvanta::ItemDetailView& view = detail.view;
    auto* note = view.findChild<corvanta::SelectableLabel*>(QStringLiteral("notesText"));
    if (note == nullptr) {
        state.SkipWithError("no note shown");
        return;
    }
    const QPointF start(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, start, note->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(note, &press);
    int step = 0;
    for (auto _ : state) {
        // Down and across the lines in view, and back.
        step = (step + 1) % 40;
        const QPointF at(10 + (step * 11), 5 + (step * 15));
        QMouseEvent move(QEvent::MouseMove, at, note->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(note, &move);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    state.counters["selected"] = static_cast<double>(note->selectedText().size());
}

}  // namespace

BENCHMARK(Pbkdf2Reference)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(CodesListTick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CodesListCodes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CodesListTickAfterChange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CodesListPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShowItemDetail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShowLongNoteDetail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RepaintLongNoteDetail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DragAcrossLongNote)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "DisplayBench";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // A tick of a thousand codes within a fiftieth of a key derivation; an item's detail
    // within a hundredth; a long note's detail within a tenth, and painting it again or a
    // move of the mouse over it within a two-hundredth.
    const std::vector<RatioReporter::RatioTarget> ratios{{"CodesListTick", 0.02},
                                                         {"ShowItemDetail", 0.01},
                                                         {"ShowLongNoteDetail", 0.1},
                                                         {"RepaintLongNoteDetail", 0.005},
                                                         {"DragAcrossLongNote", 0.005}};
    corvanta::bench::runWithRatios("Pbkdf2Reference", ratios, {});
    return 0;
}
