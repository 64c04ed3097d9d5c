// SPDX-License-Identifier: MIT
#include "convert/FormatWheel.h"

#include "host/ManualRunLoop.h"
#include "island/LiveActivity.h"
#include "island/LiveActivityCenter.h"
#include "spine/Language.h"
#include "spine/Say.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    fs::path dir;
    ManualRunLoop loop;
    LiveActivityCenter activities{loop};
    std::vector<IslandNotice> notices;
    std::vector<std::vector<fs::path>> shelved;
    int shown = 0;
    int hidden = 0;
    std::mutex mutex;
    std::vector<std::pair<std::vector<fs::path>, FileFormat>> runs; // under mutex
    std::optional<FileConvert::Outcome> outcome = FileConvert::Outcome{};
    std::atomic<bool> throws = false;
    std::unique_ptr<FormatWheel> wheel;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "format-wheel-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        setCurrentLanguage(Language::en);
        FormatWheel::Hooks hooks;
        hooks.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        hooks.activities = &activities;
        hooks.showPanel = [this](std::optional<QPointF>) { ++shown; };
        hooks.hidePanel = [this] { ++hidden; };
        hooks.shelfFolder = dir / "Shelf";
        hooks.shelfAdd = [this](const std::vector<fs::path>& made) { shelved.push_back(made); };
        hooks.run = [this](const std::vector<fs::path>& files, FileFormat format, FileConvert::Progress progress)
            -> Converted<FileConvert::Outcome> {
            {
                std::lock_guard lock(mutex);
                runs.emplace_back(files, format);
            }
            progress(0.5, std::string("1 of 2"));
            if (throws)
                throw std::bad_alloc();
            if (!outcome)
                return base::Failure{ConvertError::of(FormatPhrases::cantWrite)};
            return *outcome;
        };
        wheel = std::make_unique<FormatWheel>(loop, std::move(hooks));
    }
    ~Fixture() { fs::remove_all(dir); }

    fs::path file(const std::string& name, std::size_t bytes = 10) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name) << std::string(bytes, 'x');
        return dir / name;
    }
    std::size_t runCount() {
        std::lock_guard lock(mutex);
        return runs.size();
    }
    // The worker posts its end to the loop: wait until every activity has ended.
    void settle() {
        for (int i = 0; i < 5000 && !activities.items().empty(); ++i) {
            loop.runPending();
            if (!activities.items().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

QPointF at(double degrees, double radius) {
    const double theta = degrees * 3.14159265358979323846 / 180;
    return {250 + radius * std::sin(theta), 250 - radius * std::cos(theta)};
}

TEST(FormatWheelTest, OpeningKeepsFilesThatExistAndGrowsInOnTheNextTurn) {
    Fixture f;
    const auto photo = f.file("photo.png");
    f.wheel->open({f.dir / "gone.png", photo});
    EXPECT_TRUE(f.wheel->isOpen());
    EXPECT_EQ(f.wheel->model().files(), std::vector<fs::path>{photo});
    EXPECT_FALSE(f.wheel->model().plan().formats.empty());
    EXPECT_FALSE(f.wheel->model().shown());
    f.loop.runPending();
    EXPECT_TRUE(f.wheel->model().shown());
    EXPECT_EQ(f.shown, 1);

    // Nothing that exists: the nothing-to-make notice without detail; the open wheel stays.
    f.wheel->open({f.dir / "gone.png"});
    ASSERT_EQ(f.notices.size(), 1U);
    EXPECT_EQ(f.notices[0].title, "Nothing to convert this into");
    EXPECT_FALSE(f.notices[0].detail);
    EXPECT_EQ(f.wheel->model().files(), std::vector<fs::path>{photo});

    f.wheel->nothingSelected();
    EXPECT_EQ(f.notices.back().title, "Select a file or a photo");
    EXPECT_EQ(f.notices.back().duration, 4);
}

TEST(FormatWheelTest, KeysStepWrapAndDigitsPick) {
    Fixture f;
    f.wheel->open({f.file("photo.png")});
    const auto n = static_cast<std::int64_t>(f.wheel->model().plan().formats.size());
    ASSERT_GE(n, 9);
    EXPECT_TRUE(f.wheel->key(FormatWheel::Key::previous));
    EXPECT_EQ(f.wheel->model().highlighted(), n - 1);
    EXPECT_TRUE(f.wheel->key(FormatWheel::Key::next));
    EXPECT_EQ(f.wheel->model().highlighted(), 0);
    EXPECT_FALSE(f.wheel->key(FormatWheel::Key::other, "0"));
    EXPECT_FALSE(f.wheel->key(FormatWheel::Key::other, "x"));
    EXPECT_EQ(f.runCount(), 0U);
    EXPECT_TRUE(f.wheel->key(FormatWheel::Key::other, "9"));
    EXPECT_EQ(f.wheel->model().chosen(), 8);
    f.settle();
    ASSERT_EQ(f.runCount(), 1U);
    EXPECT_EQ(f.runs[0].second, f.wheel->model().plan().formats[8]);
    // The pick closes the wheel 0.12 s later; the panel goes 0.14 s after that.
    f.loop.advance(std::chrono::milliseconds(110));
    EXPECT_TRUE(f.wheel->isOpen());
    f.loop.advance(std::chrono::milliseconds(20));
    EXPECT_FALSE(f.wheel->isOpen());
    EXPECT_EQ(f.hidden, 0);
    f.loop.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(f.hidden, 1);
    EXPECT_EQ(f.wheel->model().chosen(), 8);

    // Opened again before the pick's close came: the new opening stays open.
    f.wheel->open({f.file("photo.png")});
    EXPECT_TRUE(f.wheel->key(FormatWheel::Key::other, "1"));
    f.loop.advance(std::chrono::milliseconds(60));
    f.wheel->open({f.file("photo.png")});
    f.loop.advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(f.wheel->isOpen());
    f.settle();
}

TEST(FormatWheelTest, AClickPicksOnlyOnPressAndReleaseOverOneFormat) {
    Fixture f;
    f.wheel->open({f.file("photo.png")});
    const double s = f.wheel->model().plan().span();
    const QPointF second = at(1.5 * s, 160);
    const QPointF third = at(2.5 * s, 160);
    f.wheel->press(second);
    f.wheel->release(third);
    EXPECT_EQ(f.runCount(), 0U);
    EXPECT_EQ(f.wheel->model().highlighted(), 2);
    f.wheel->press(QPointF(250, 250));
    f.wheel->release(QPointF(250, 250)); // the centre card: nothing
    EXPECT_TRUE(f.wheel->isOpen());
    f.wheel->press(second);
    f.wheel->release(second);
    f.settle();
    ASSERT_EQ(f.runCount(), 1U);
    EXPECT_EQ(f.wheel->model().chosen(), 1);

    Fixture g;
    g.wheel->open({g.file("photo.png")});
    g.wheel->release(QPointF(5, 5)); // a corner beyond the rings
    EXPECT_FALSE(g.wheel->isOpen());
    // Reopening before the panel goes keeps it.
    g.wheel->open({g.file("photo.png")});
    g.loop.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(g.hidden, 0);
}

TEST(FormatWheelTest, AFinishedRunPostsItsResultAndShelvesShelfSources) {
    Fixture f;
    const auto a = f.file("Shelf/a.png");
    const auto b = f.file("Shelf/b.png");
    f.outcome = FileConvert::Outcome{{f.dir / "Shelf" / "a.jpg", f.dir / "Shelf" / "b.jpg", f.dir / "Shelf" / "c.jpg"}, 3000, 1000};
    f.wheel->open({a, b});
    f.wheel->convert({a, b}, FileFormat::jpeg);
    f.settle();
    ASSERT_EQ(f.notices.size(), 1U);
    EXPECT_EQ(f.notices[0].title, "3 files in JPEG");
    EXPECT_EQ(*f.notices[0].detail, Say::bytes(3000) + " → " + Say::bytes(1000) + " · Shelf");
    EXPECT_EQ(f.notices[0].style, IslandNotice::Style::success);
    ASSERT_EQ(f.shelved.size(), 1U);
    EXPECT_TRUE(f.activities.items().empty());

    // One source outside the shelf: nothing shelved; one result is named.
    const auto c = f.file("c.png");
    f.outcome = FileConvert::Outcome{{f.dir / "c.jpg"}, 0, 1000};
    f.wheel->convert({a, c}, FileFormat::jpeg);
    f.settle();
    ASSERT_EQ(f.notices.size(), 2U);
    EXPECT_EQ(f.notices[1].title, "Ready: c.jpg");
    EXPECT_EQ(*f.notices[1].detail, f.dir.filename().string());
    EXPECT_EQ(f.shelved.size(), 1U);

    // A failure fails the activity (its warning notice comes from the centre), no result notice.
    std::vector<IslandNotice> warnings;
    f.activities.notify = [&](IslandNotice notice) { warnings.push_back(std::move(notice)); };
    f.outcome.reset();
    f.wheel->convert({c}, FileFormat::jpeg);
    f.settle();
    EXPECT_EQ(f.notices.size(), 2U);
    EXPECT_TRUE(f.activities.items().empty());
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(*warnings[0].detail, "Couldn’t save the file");

    // A converter that throws fails its own conversion; the worker and the program go on.
    f.throws = true;
    f.wheel->convert({c}, FileFormat::jpeg);
    f.settle();
    EXPECT_EQ(f.notices.size(), 2U);
    EXPECT_TRUE(f.activities.items().empty());
    ASSERT_EQ(warnings.size(), 2U);
    EXPECT_EQ(warnings[1].style, IslandNotice::Style::warning);
    EXPECT_EQ(*warnings[1].detail, "Couldn’t make JPEG from it");
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TEST(FormatWheelTest, ContextsOpenOnFilesOrPicturesElseAskForASelection) {
    Fixture f;
    // A picture (from the clipboard) becomes a PNG in the shelf's folder, and the wheel opens on it.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 80, 40));
    ActionContext pictured(std::nullopt, std::nullopt, picture);
    pictured.fromClipboard = true;
    f.wheel->openContext(pictured);
    ASSERT_TRUE(f.wheel->isOpen());
    ASSERT_EQ(f.wheel->model().files().size(), 1U);
    const fs::path made = f.wheel->model().files().front();
    EXPECT_EQ(made.parent_path(), f.dir / "Shelf");
    EXPECT_TRUE(made.filename().string().starts_with("Image ")) << made;
    EXPECT_EQ(made.extension(), ".png");
    EXPECT_EQ(QImage(QString::fromStdString(made.string())).size(), QSize(40, 30));
    EXPECT_TRUE(f.wheel->model().fromClipboard());
    // A second picture in the same second takes the next free name.
    f.wheel->openContext(pictured);
    EXPECT_NE(f.wheel->model().files().front(), made);
    EXPECT_TRUE(fs::exists(made));

    // Files come before a picture; a context with neither asks for a selection.
    const auto photo = f.file("photo.png");
    ActionContext both(std::nullopt, std::nullopt, picture, {photo});
    f.wheel->openContext(both);
    EXPECT_EQ(f.wheel->model().files(), std::vector<fs::path>{photo});
    f.wheel->openContext(ActionContext(std::string("just text")));
    ASSERT_FALSE(f.notices.empty());
    EXPECT_EQ(f.notices.back().title, "Select a file or a photo");

    // A picture that cannot be encoded does nothing, and says nothing.
    const auto said = f.notices.size();
    f.wheel->close();
    f.wheel->openContext(ActionContext(std::nullopt, std::nullopt, QImage()));
    EXPECT_FALSE(f.wheel->isOpen());
    EXPECT_EQ(f.notices.size(), said);
}

TEST(FormatWheelTest, TheHotKeyTogglesOnTheSelection) {
    Fixture f;
    const auto photo = f.file("photo.png");
    std::vector<std::function<void(ActionContext)>> asked;
    FormatWheel::Hooks hooks;
    hooks.notify = [&f](IslandNotice notice) { f.notices.push_back(std::move(notice)); };
    hooks.activities = &f.activities;
    hooks.readSelection = [&asked](std::function<void(ActionContext)> then) { asked.push_back(std::move(then)); };
    std::vector<bool> watching;
    hooks.watch = [&watching](bool on) { watching.push_back(on); };
    FormatWheel wheel(f.loop, std::move(hooks));
    wheel.openForSelection();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_FALSE(wheel.isOpen());
    asked[0](ActionContext(std::nullopt, std::nullopt, std::nullopt, {photo}));
    EXPECT_TRUE(wheel.isOpen());
    // Opening again while open watches the pointer once only.
    wheel.open({photo});
    EXPECT_EQ(watching, std::vector<bool>{true});
    // Pressed again while open: closes without reading.
    wheel.openForSelection();
    EXPECT_FALSE(wheel.isOpen());
    EXPECT_EQ(asked.size(), 1U);
    EXPECT_EQ(watching, (std::vector<bool>{true, false}));
    // Again: reads anew; an empty selection gives the select-first notice.
    wheel.openForSelection();
    ASSERT_EQ(asked.size(), 2U);
    asked[1](ActionContext());
    EXPECT_FALSE(wheel.isOpen());
    EXPECT_EQ(f.notices.back().title, "Select a file or a photo");
}

} // namespace
} // namespace pelmora
