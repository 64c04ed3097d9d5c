// SPDX-License-Identifier: MIT
#include "convert/FormatWheel.h"

#include "actions/ActionFiles.h"
#include "actions/ImageWork.h"
#include "Base/Files.h"
#include "island/LiveActivity.h"
#include "island/LiveActivityCenter.h"
#include "platform/kit/Palette.h"
#include "spine/HubPhrases.h"
#include "spine/Phrases.h"
#include "spine/Say.h"

#include <cmath>
#include <thread>

namespace pelmora {

namespace {

QColor tintOf(FormatGroup group) {
    const auto t = group.tint();
    return QColor::fromRgbF(static_cast<float>(t.red), static_cast<float>(t.green), static_cast<float>(t.blue));
}

std::filesystem::path standard(const std::filesystem::path& path) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    return (error ? path : canonical).lexically_normal();
}

} // namespace

FormatWheel::FormatWheel(RunLoop& loop, Hooks hooks) : m_loop(loop), m_hooks(std::move(hooks)) {
    if (!m_hooks.run)
        m_hooks.run = [](const std::vector<std::filesystem::path>& files, FileFormat format, FileConvert::Progress progress) {
            return FileConvert::run(files, format, std::move(progress));
        };
}

FormatWheel::~FormatWheel() {
    *m_alive = false;
    if (m_open && m_hooks.watch)
        m_hooks.watch(false);
}

void FormatWheel::nothingSelected() {
    IslandNotice notice("circle.dashed", Palette::accent(), std::string(FormatPhrases::selectFirst.text()));
    notice.detail = std::string(FormatPhrases::selectHint.text());
    notice.duration = 4;
    if (m_hooks.notify)
        m_hooks.notify(std::move(notice));
}

void FormatWheel::openContext(const ActionContext& context) {
    if (!context.files.empty())
        open(context.files, std::nullopt, context.fromClipboard);
    else if (context.image)
        openImage(*context.image, context.fromClipboard);
    else
        nothingSelected();
}

void FormatWheel::openImage(const QImage& image, bool fromClipboard) {
    const auto png = ImageWork::png(image, 16384);
    if (!png || !m_hooks.shelfFolder)
        return;
    std::error_code error;
    std::filesystem::create_directories(*m_hooks.shelfFolder, error);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    auto file = ActionFiles::reserve(*m_hooks.shelfFolder / ("Image " + std::to_string(seconds.count()) + ".png"));
    if (!file)
        return;
    if (!base::writeFileAtomically(*file, *png)) {
        std::filesystem::remove(*file, error);
        return;
    }
    open({*file}, std::nullopt, fromClipboard);
}

void FormatWheel::openForSelection() {
    if (m_open) {
        close();
        return;
    }
    if (!m_hooks.readSelection) {
        nothingSelected();
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_hooks.readSelection([this, alive](ActionContext context) {
        if (alive.lock())
            openContext(context);
    });
}

void FormatWheel::open(const std::vector<std::filesystem::path>& files, std::optional<QPointF> at, bool fromClipboard) {
    std::vector<std::filesystem::path> kept;
    for (const auto& file : files) {
        std::error_code error;
        if (std::filesystem::exists(file, error))
            kept.push_back(file);
    }
    WheelPlan plan(FileFormat::groups(kept));
    if (kept.empty())
        plan = WheelPlan();
    if (plan.formats.empty()) {
        IslandNotice notice("circle.slash", Palette::warning(), std::string(FormatPhrases::nothingToMake.text()));
        if (!kept.empty())
            notice.detail = kept.front().filename().string();
        notice.style = IslandNotice::Style::warning;
        notice.duration = 3.5;
        if (m_hooks.notify)
            m_hooks.notify(std::move(notice));
        return;
    }
    m_model.setFiles(kept);
    m_model.setPlan(std::move(plan));
    m_model.setHighlighted(std::nullopt);
    m_model.setGroup(std::nullopt);
    m_model.setChosen(std::nullopt);
    m_model.setFromClipboard(fromClipboard);
    m_pressed.reset();
    ++m_openings;
    if (m_hooks.showPanel)
        m_hooks.showPanel(at);
    if (!m_open) {
        m_open = true;
        m_model.setShown(false);
        if (m_hooks.watch)
            m_hooks.watch(true);
    }
    // Grows in on the next turn, so the view first draws the closed state.
    std::weak_ptr<bool> alive = m_alive;
    m_loop.post([this, alive] {
        if (alive.lock())
            m_model.setShown(true);
    });
    // Haptics have no counterpart here.
    if (m_hooks.pointer)
        if (const auto point = m_hooks.pointer())
            track(*point);
}

void FormatWheel::close() {
    if (!m_open)
        return;
    m_open = false;
    if (m_hooks.watch)
        m_hooks.watch(false);
    m_pressed.reset();
    m_model.setShown(false);
    const std::uint64_t opening = m_openings;
    std::weak_ptr<bool> alive = m_alive;
    m_loop.after(std::chrono::milliseconds(140), [this, alive, opening] {
        if (alive.lock() && !m_open && m_openings == opening && m_hooks.hidePanel)
            m_hooks.hidePanel();
    });
}

std::optional<WheelTarget> FormatWheel::track(QPointF point) {
    const auto target = FormatWheelGeometry::target(point.x(), point.y(), m_model.plan());
    std::optional<std::int64_t> highlighted;
    std::optional<std::int64_t> group;
    if (target && target->kind == WheelTarget::Kind::format)
        highlighted = target->position;
    else if (target)
        group = target->position;
    if (highlighted != m_model.highlighted() || group != m_model.group()) {
        m_model.setHighlighted(highlighted);
        m_model.setGroup(group);
    }
    return target;
}

void FormatWheel::press(QPointF point) { m_pressed = track(point); }

void FormatWheel::release(QPointF point) {
    const auto target = track(point);
    if (target && target->kind == WheelTarget::Kind::format && m_pressed == target) {
        m_pressed.reset();
        pick(target->position);
        return;
    }
    const double dx = point.x() - FormatWheelGeometry::size / 2;
    const double dy = point.y() - FormatWheelGeometry::size / 2;
    if (!target && std::hypot(dx, dy) > FormatWheelGeometry::formatOuter + 24)
        close();
    m_pressed.reset();
}

bool FormatWheel::key(Key key, const std::string& text) {
    const auto n = static_cast<std::int64_t>(m_model.plan().formats.size());
    if (n == 0)
        return false;
    switch (key) {
    case Key::enter:
        if (const auto h = m_model.highlighted())
            pick(*h);
        return true;
    case Key::escape:
        close();
        return true;
    case Key::next:
    case Key::previous:
        m_model.setHighlighted(FormatWheelGeometry::step(m_model.highlighted(), n, key == Key::next));
        m_model.setGroup(std::nullopt);
        return true;
    case Key::other:
        break;
    }
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '9') {
        const std::int64_t m = text[0] - '0';
        if (m <= std::min<std::int64_t>(n, 9)) {
            pick(m - 1);
            return true;
        }
    }
    return false;
}

void FormatWheel::pick(std::int64_t position) {
    const auto& formats = m_model.plan().formats;
    if (!m_open || position < 0 || position >= static_cast<std::int64_t>(formats.size()))
        return;
    const FileFormat format = formats[static_cast<std::size_t>(position)];
    const auto files = m_model.files();
    m_model.setChosen(position);
    std::weak_ptr<bool> alive = m_alive;
    const std::uint64_t opening = m_openings;
    m_loop.after(std::chrono::milliseconds(120), [this, alive, opening] {
        // Opened again meanwhile: the new opening stays.
        if (alive.lock() && m_openings == opening)
            close();
    });
    convert(files, format);
}

void FormatWheel::convert(const std::vector<std::filesystem::path>& files, FileFormat format) {
    QColor tint = Palette::accent();
    const auto& plan = m_model.plan();
    for (std::size_t i = 0; i < plan.formats.size(); ++i)
        if (plan.formats[i] == format) {
            if (const auto slice = plan.slice(static_cast<std::int64_t>(i)))
                tint = tintOf(plan.slices[static_cast<std::size_t>(*slice)].group);
            break;
        }
    std::shared_ptr<LiveActivity> activity;
    if (m_hooks.activities)
        activity = m_hooks.activities->start("arrow.triangle.2.circlepath", tint, Phrases::converting(format.label()));
    // The converters block for seconds to minutes: a worker runs them, the loop hears of it.
    std::weak_ptr<bool> alive = m_alive;
    RunLoop* loop = &m_loop;
    auto run = m_hooks.run;
    std::thread([=, this] {
        auto progress = [loop, activity](std::optional<double> fraction, std::optional<std::string> text) {
            loop->post([activity, fraction, text] {
                if (activity)
                    activity->update(fraction, text);
            });
        };
        // Whatever a converter throws ends this conversion, never the program.
        Converted<FileConvert::Outcome> result = base::Failure{FormatPhrases::cantBecome(format.label())};
        try {
            result = run(files, format, progress);
        } catch (...) {
        }
        loop->post([=, this, result = std::move(result)] {
            if (!result) {
                if (activity)
                    activity->fail(result.error().description());
                return;
            }
            if (activity)
                activity->finish();
            if (alive.lock())
                done(result.value(), format, files);
        });
    }).detach();
}

void FormatWheel::done(const FileConvert::Outcome& outcome, FileFormat format, const std::vector<std::filesystem::path>& files) {
    if (outcome.made.empty())
        return;
    if (m_hooks.shelfFolder && m_hooks.shelfAdd) {
        const auto shelf = standard(*m_hooks.shelfFolder);
        bool all = true;
        for (const auto& file : files)
            all = all && standard(file.parent_path()) == shelf;
        if (all)
            m_hooks.shelfAdd(outcome.made);
    }
    const std::string title = outcome.made.size() == 1
                                  ? FormatPhrases::made(outcome.made.front().filename().string())
                                  : FormatPhrases::madeMany(static_cast<std::int64_t>(outcome.made.size()), format.label());
    std::string detail;
    if (outcome.before >= 1 && outcome.after >= 1)
        detail = Say::bytes(outcome.before) + " → " + Say::bytes(outcome.after);
    const std::string folder = outcome.made.front().parent_path().filename().string();
    if (!folder.empty())
        detail += (detail.empty() ? "" : " · ") + folder;
    IslandNotice notice("checkmark.circle.fill", Palette::positive(), title);
    if (!detail.empty())
        notice.detail = detail;
    notice.style = IslandNotice::Style::success;
    notice.duration = 5;
    notice.actionTitle = std::string(Phrases::reveal.text());
    const auto reveal = m_hooks.reveal;
    const auto made = outcome.made;
    notice.action = [reveal, made] {
        if (reveal)
            reveal(made);
    };
    if (m_hooks.notify)
        m_hooks.notify(std::move(notice));
}

} // namespace pelmora
