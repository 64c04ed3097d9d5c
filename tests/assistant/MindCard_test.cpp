// SPDX-License-Identifier: MIT
#include "assistant/MindCard.h"

#include "assistant/MindPhrases.h"
#include "host/ManualRunLoop.h"
#include "photos/PhotoPhrases.h"
#include "photos/PhotoSearch.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/ToggleRow.h"
#include "spine/Say.h"

#include "ModelServer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <fstream>
#include <thread>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using Mode = ostrel::RouterPolicy::Mode;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

ostrel::ModelProfile profile(std::string id, std::string title, std::string backend,
                             ostrel::ModelProfile::Locality locality) {
    ostrel::ModelProfile p;
    p.id = std::move(id);
    p.title = std::move(title);
    p.backend = std::move(backend);
    p.locality = locality;
    return p;
}

class MindCardTest : public ::testing::Test {
protected:
    MindCardTest() {
        std::string pattern = (fs::temp_directory_path() / "mindcard-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        paths = Paths::rootedAt(root / "pelmora", root / "home");
        fs::create_directories(paths.home / "Downloads");
        MindHost::Hosts hosts{loop, defaults, paths};
        hosts.mayStart = [this] { return mayStart; };
        hosts.recommended = &recommended;
        host = std::make_unique<MindHost>(std::move(hosts));
        // The settings live in the run's shared store: start from the defaults.
        settings.assistant = true;
    }
    ~MindCardTest() override { fs::remove_all(root); }

    std::unique_ptr<MindCard> card() {
        MindCard::Actions actions;
        actions.pickFolder = [this](const fs::path& home) {
            pickedFrom = home;
            return picked;
        };
        actions.reveal = [this](const fs::path& folder) { revealed = folder; };
        return std::make_unique<MindCard>(loop, settings, *host, actions);
    }
    static void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        static_cast<QAbstractButton*>(widget)->click();
    }

    fs::path root;
    Paths paths;
    ManualRunLoop loop;
    MemoryDefaults defaults;
    SuiteSettings settings;
    bool mayStart = false;
    LocalModels::Recommended recommended{"rec.gguf", "Recommended 4B", "http://127.0.0.1:1/rec.gguf", 2'500'000'000, ""};
    std::unique_ptr<MindHost> host;
    std::optional<fs::path> picked;
    std::optional<fs::path> pickedFrom;
    std::optional<fs::path> revealed;
};

TEST_F(MindCardTest, OffShowsOnlyTheHeaderAndTheSwitchFlipsTheSetting) {
    settings.assistant = false;
    auto c = card();
    EXPECT_EQ(c->texts(), (QStringList{qs(MindPhrases::group.text()), qs(MindPhrases::enableDetail.text())}));
    EXPECT_FALSE(c->control("mode"));
    auto* main = static_cast<GlassSwitch*>(c->control("assistant"));
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->isOn());
    // Shown while off: nothing starts.
    mayStart = true;
    c->show();
    EXPECT_EQ(host->phase().kind, MindHost::Phase::Kind::off);
    main->click();
    EXPECT_TRUE(settings.assistant.get());
    // Turned on while shown: the host starts.
    EXPECT_EQ(host->phase().kind, MindHost::Phase::Kind::starting);
    EXPECT_TRUE(c->control("mode"));
    host->stop();
}

TEST_F(MindCardTest, ModelsBlockByLocalityBackendAndDownload) {
    host->preview({profile("openai:gpt", "GPT", "openai", ostrel::ModelProfile::Locality::cloud)});
    auto c = card();
    QStringList texts = c->texts();
    const QString offer = QStringLiteral("Recommended 4B · ") + qs(Say::bytes(2'500'000'000));
    EXPECT_TRUE(texts.contains(offer)) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.contains(qs(MindPhrases::betterModel.text()))) << "no local model yet";
    EXPECT_TRUE(texts.contains(qs(MindPhrases::ownModel.text())));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("GPT · "); }));

    // A local model with another backend is the cloud model; a real local one offers the better.
    host->preview({profile("local:small", "Small 1B", "local", ostrel::ModelProfile::Locality::local),
                   profile("other:x", "Odd", "other", ostrel::ModelProfile::Locality::local)});
    host->setMode(Mode::localOnly);
    texts = c->texts();
    EXPECT_TRUE(texts.contains("Small 1B"));
    EXPECT_TRUE(texts.contains(qs(MindPhrases::betterModel.text())));
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("Odd · "); }));
    EXPECT_FALSE(texts.contains(qs(MindPhrases::ownModel.text()))) << "only on this computer: no detail";

    // A build digest that is no digest: pressing Download shows the problem at once.
    recommended.sha256 = "not a digest";
    click(c->control("download"));
    ASSERT_TRUE(host->downloadProblem());
    EXPECT_TRUE(c->texts().contains(qs(*host->downloadProblem())));

    // The recommended model installed: no download part, whatever else.
    host->preview({profile("local:" + std::string(LocalModels::recommendedID), "Rec", "local",
                           ostrel::ModelProfile::Locality::local)});
    EXPECT_FALSE(c->control("download"));
    EXPECT_FALSE(c->texts().contains(offer));

    // No model at all: the cloud line says none.
    host->preview({});
    EXPECT_TRUE(c->texts().contains(qs(MindPhrases::none.text()) + " · " + qs(MindPhrases::cloudFromAI.text())));
}

TEST_F(MindCardTest, ProgressAndCancel) {
    ModelServer server("weights");
    server.hold = true;
    const std::string url = server.url();
    recommended = {"rec.gguf", "Recommended 4B", url, 7, std::string_view("0000000000000000000000000000000000000000000000000000000000000000")};
    auto c = card();
    click(c->control("download"));
    ASSERT_TRUE(host->downloading());
    EXPECT_TRUE(c->texts().contains(qs(Say::percent(0))));
    EXPECT_FALSE(c->control("download"));
    click(c->control("cancelDownload"));
    EXPECT_FALSE(host->downloading());
    EXPECT_FALSE(host->downloadProblem());
    EXPECT_TRUE(c->control("download"));
}

TEST_F(MindCardTest, ModeFoldersAndMemories) {
    auto c = card();
    // The mode menu: four modes in order; choosing one sets the host's mode.
    auto* face = static_cast<QToolButton*>(c->control("mode"));
    ASSERT_TRUE(face && face->menu());
    const auto actions = face->menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[3]->text(), qs(MindPhrases::modeTitle(Mode::bestQuality).text()));
    actions[3]->trigger();
    EXPECT_EQ(host->mode(), Mode::bestQuality);

    // Folders: "~" for the home folder, full paths elsewhere; remove and add act on the host.
    host->addFolder("/srv/shared");
    const QStringList texts = c->texts();
    EXPECT_TRUE(texts.contains("~/Downloads"));
    EXPECT_TRUE(texts.contains("/srv/shared"));
    // Each folder has its folder icon, also one that is not on this disk.
    for (const QString& path : {QString::fromStdString((paths.home / "Downloads").string()), QStringLiteral("/srv/shared")}) {
        auto* icon = qobject_cast<QLabel*>(c->control("folderIcon:" + path));
        ASSERT_TRUE(icon) << path.toStdString();
        EXPECT_FALSE(icon->pixmap().isNull()) << path.toStdString();
    }
    click(c->control("remove:/srv/shared"));
    EXPECT_EQ(host->folders().size(), 2u);
    click(c->control("addFolder"));
    EXPECT_EQ(pickedFrom, paths.home);
    EXPECT_EQ(host->folders().size(), 2u) << "a cancelled chooser adds nothing";
    picked = paths.home / "Projects";
    click(c->control("addFolder"));
    EXPECT_EQ(host->folders().back(), paths.home / "Projects");

    // Memories: Forget is off at 0, Journal shows the journal folder.
    EXPECT_TRUE(c->texts().contains(qs(MindPhrases::memories(0))));
    EXPECT_FALSE(c->control("forget")->isEnabled());
    EXPECT_TRUE(c->control("journal")->isEnabled());
    click(c->control("journal"));
    EXPECT_EQ(revealed, host->storage() / "journal");
    EXPECT_EQ(MindCard::shortPath("/home/anna/x", "/home/anna"), "~/x");
    EXPECT_EQ(MindCard::shortPath("/srv/anna", "/home/anna"), "/srv/anna");
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

// The meaning model's row follows the photo search service's download.
TEST_F(MindCardTest, TheMeaningModelRowDownloadsStopsAndShowsFailures) {
    EXPECT_FALSE(card()->control("downloadMeaning")); // no service, no row

    ModelServer server("package");
    server.hold = true;
    const fs::path temporary = root / "temporary";
    fs::create_directories(temporary);
    auto photos = std::make_unique<PhotoSearch>(PhotoSearch::Hosts{
        loop, PhotoModel::folderIn(paths.applicationSupport), {server.url(), 7, std::string(64, '0')}, temporary});
    PhotoSearch::setShared(photos.get());
    auto c = card();
    EXPECT_TRUE(c->texts().contains(qs(PhotoPhrases::meaningMissing.text())));
    click(c->control("downloadMeaning"));
    EXPECT_TRUE(photos->downloading());
    EXPECT_TRUE(c->texts().contains(qs(PhotoPhrases::downloading(0))));
    EXPECT_FALSE(c->control("downloadMeaning"));
    click(c->control("stopMeaning"));
    EXPECT_FALSE(photos->downloading());
    EXPECT_TRUE(c->texts().contains(qs(PhotoPhrases::meaningMissing.text())));
    c.reset();

    // Nothing listens there: the download fails as offline and can be tried again.
    photos = std::make_unique<PhotoSearch>(PhotoSearch::Hosts{
        loop, PhotoModel::folderIn(paths.applicationSupport), {"http://127.0.0.1:1/PhotoMeaning-1.zip", 7, std::string(64, '0')},
        temporary});
    PhotoSearch::setShared(photos.get());
    c = card();
    click(c->control("downloadMeaning"));
    for (int i = 0; i < 2000 && photos->downloading(); ++i) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(c->texts().contains(qs(PhotoPhrases::modelOffline.text())));
    EXPECT_TRUE(c->control("downloadMeaning"));
    c.reset();

    // A complete package on disk: the row says it is on and offers nothing.
    const fs::path folder = PhotoModel::folderIn(paths.applicationSupport);
    fs::create_directories(folder);
    for (const std::string_view file : PhotoModel::files())
        std::ofstream(folder / std::string(file)) << "x";
    photos = std::make_unique<PhotoSearch>(PhotoSearch::Hosts{loop, folder, {}, temporary});
    PhotoSearch::setShared(photos.get());
    c = card();
    EXPECT_TRUE(c->texts().contains(qs(PhotoPhrases::meaningReady.text())));
    EXPECT_FALSE(c->control("downloadMeaning"));
    c.reset();
    photos.reset();
    EXPECT_EQ(PhotoSearch::shared(), nullptr);
}

// Where no package is published for this installation, the row says search by meaning is not
// available here and offers no download that could only fail.
TEST_F(MindCardTest, WithoutAPublishedPackageTheMeaningRowOffersNoDownload) {
    const fs::path temporary = root / "temporary";
    fs::create_directories(temporary);
    auto photos = std::make_unique<PhotoSearch>(
        PhotoSearch::Hosts{loop, PhotoModel::folderIn(paths.applicationSupport), {}, temporary});
    PhotoSearch::setShared(photos.get());
    EXPECT_FALSE(photos->modelOffered());
    auto c = card();
    EXPECT_TRUE(c->texts().contains(qs(PhotoPhrases::meaningUnavailable.text())));
    EXPECT_FALSE(c->texts().contains(qs(PhotoPhrases::meaningMissing.text())));
    EXPECT_FALSE(c->control("downloadMeaning"));
    // The note under the section does not promise the model either.
    EXPECT_FALSE(c->texts().contains(qs(PhotoPhrases::footnote.text())));
    EXPECT_TRUE(c->texts().contains(qs(PhotoPhrases::footnoteWithoutMeaning.text())));
    c.reset();
}

// The photo section's library switch and index block follow the service.
TEST_F(MindCardTest, ThePhotoSectionUpdatesAndErasesTheIndex) {
    const fs::path pictures = root / "pictures";
    fs::create_directories(pictures);
    for (int i = 0; i < 2; ++i) {
        QImage noise(120, 90, QImage::Format_RGB32);
        std::mt19937 random(static_cast<unsigned>(i + 1));
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random() & 0xffffff);
        ASSERT_TRUE(noise.save(QString::fromStdString((pictures / ("p" + std::to_string(i) + ".png")).string())));
    }
    PhotoSearch::Hosts hosts{loop, root / "model", {}, root};
    hosts.file = root / "index.plist";
    hosts.folders = [pictures] { return std::vector<fs::path>{pictures}; };
    auto photos = std::make_unique<PhotoSearch>(std::move(hosts));
    PhotoSearch::setShared(photos.get());
    auto c = card();
    EXPECT_TRUE(c->texts().contains(qs(PhotoPhrases::empty.text())));
    EXPECT_FALSE(c->control("eraseIndex")->isEnabled());
    EXPECT_FALSE(static_cast<ToggleRow*>(c->control("photoLibrary"))->glassSwitch()->isOn());

    click(c->control("updateIndex"));
    // The index is made on a worker: a loaded machine may take many times its usual second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((photos->running() || photos->count() < 2) && std::chrono::steady_clock::now() < until) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(photos->count(), 2);
    // The update's time of day on the program's one hour cycle, as every clock of the program.
    ASSERT_TRUE(photos->updated());
    const QString time = qs(Say::time(*photos->updated()));
    bool counted = false;
    for (const QString& text : c->texts())
        counted = counted || (text.startsWith(QStringLiteral("Pictures in the index: 2 · updated ")) && text.endsWith(time));
    EXPECT_TRUE(counted) << c->texts().join(" | ").toStdString();
    EXPECT_TRUE(c->control("eraseIndex")->isEnabled());

    click(c->control("eraseIndex"));
    EXPECT_EQ(photos->count(), 0);
    EXPECT_TRUE(c->texts().contains(qs(PhotoPhrases::empty.text())));

    // No photo library on this desktop: switched on, it stays off and says why.
    static_cast<ToggleRow*>(c->control("photoLibrary"))->glassSwitch()->click();
    EXPECT_TRUE(photos->library());
    EXPECT_FALSE(static_cast<ToggleRow*>(c->control("photoLibrary"))->glassSwitch()->isOn());
    EXPECT_TRUE(c->texts().contains(qs(PhotoPhrases::denied.text())));
    for (int i = 0; i < 200; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    c.reset();
    photos.reset();
}

} // namespace
} // namespace pelmora
