// SPDX-License-Identifier: MIT
#include "media/MprisNowPlaying.h"

#include "media/HelperProcess.h"

#include "platform/kit/Palette.h"

#include <Base/Base64.h>

#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace pelmora {

using ostrel::JSONValue;

namespace {

std::string mprisTrackKey(const NowPlayingItem& item) { return item.artist + '\x1f' + item.title; }

bool mprisSameItem(const NowPlayingItem& a, const NowPlayingItem& b) {
    return a.title == b.title && a.artist == b.artist && a.album == b.album && a.duration == b.duration &&
           a.elapsed == b.elapsed && a.rate == b.rate && a.stamp == b.stamp && a.playing == b.playing && a.pid == b.pid;
}

bool mprisSameApp(const std::optional<MprisNowPlaying::App>& a, const std::optional<MprisNowPlaying::App>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->entry == b->entry && a->name == b->name);
}

// The shortest text that reads back as the same double, with a digit after the point (84.0).
std::string mprisSeconds(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string out(text, error == std::errc() ? end : text);
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

base::WallTime mprisWallTime(double seconds) {
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(std::chrono::duration<double>(seconds)));
}

} // namespace

MprisNowPlaying::MprisNowPlaying(Hosts hosts) : m_hosts(std::move(hosts)), m_tint(initialTint()) {}

MprisNowPlaying::~MprisNowPlaying() {
    m_wanted = false;
    m_helper.reset();
}

std::string MprisNowPlaying::script() {
    return "use DynaLoader; my $h = DynaLoader::dl_load_file($ARGV[0], 0) or exit 3;\n"
           "my $s = DynaLoader::dl_find_symbol($h, \"pelmora_media_run\") or exit 4;\n"
           "my $f = DynaLoader::dl_install_xsub(\"main::run\", $s); &$f();";
}

std::optional<std::filesystem::path> MprisNowPlaying::library() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    const auto path = program.parent_path().parent_path() / "lib" / std::string(kLibraryName);
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

QColor MprisNowPlaying::initialTint() { return QColor::fromRgbF(0.86f, 0.78f, 0.64f, 1.0f); }

QColor MprisNowPlaying::tint(const QImage& image) {
    if (image.isNull())
        return Palette::accent();
    QImage small(12, 12, QImage::Format_RGBA8888_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, 12, 12), image);
    }
    double bestScore = -1, bestR = 0, bestG = 0, bestB = 0;
    double sumR = 0, sumG = 0, sumB = 0;
    for (int y = 0; y < 12; ++y) {
        const uchar* row = small.constScanLine(y);
        for (int x = 0; x < 12; ++x) {
            const double r = row[x * 4] / 255.0, g = row[x * 4 + 1] / 255.0, b = row[x * 4 + 2] / 255.0;
            const double high = std::max({r, g, b});
            const double saturation = high > 0 ? (high - std::min({r, g, b})) / high : 0;
            const double score = high * 0.3 + saturation * 0.7;
            if (score > bestScore) {
                bestScore = score;
                bestR = r;
                bestG = g;
                bestB = b;
            }
            sumR += r;
            sumG += g;
            sumB += b;
        }
    }
    if (!(bestScore > 0.35)) {
        bestR = sumR / 144;
        bestG = sumG / 144;
        bestB = sumB / 144;
    }
    const double m = std::max({bestR, bestG, bestB});
    if (m < 0.62) {
        const double gain = 0.62 / (m <= 0.05 ? 0.05 : m);
        bestR = std::min(1.0, bestR * gain);
        bestG = std::min(1.0, bestG * gain);
        bestB = std::min(1.0, bestB * gain);
    }
    const auto lift = [](double c) { return static_cast<float>(c * (1 - 0.18) + 0.18); };
    return QColor::fromRgbF(lift(bestR), lift(bestG), lift(bestB), 1.0f);
}

std::optional<std::string> MprisNowPlaying::appPath() const {
    return m_app ? std::optional(m_app->entry) : std::nullopt;
}

std::optional<std::string> MprisNowPlaying::appName() const {
    return m_app ? std::optional(m_app->name) : std::nullopt;
}

std::optional<std::int32_t> MprisNowPlaying::helperPid() const {
    return m_helper ? std::optional<std::int32_t>(m_helper->pid()) : std::nullopt;
}

void MprisNowPlaying::setAvailable(bool available) {
    if (m_available == available)
        return;
    m_available = available;
    changed();
}

void MprisNowPlaying::start() {
    m_wanted = true;
    launch();
}

void MprisNowPlaying::stop() {
    m_wanted = false;
    m_restart.cancel();
    ++m_generation; // whatever the old helper still says, and its end, are not heard
    m_helper.reset();
    m_buffer.clear();
    m_skipping = false;
    if (m_item) {
        m_item.reset();
        changed();
    }
}

void MprisNowPlaying::launch() {
    if (!m_wanted || m_helper)
        return;
    if (!m_hosts.library) {
        setAvailable(false);
        return;
    }
    const std::uint64_t generation = ++m_generation;
    m_buffer.clear();
    m_skipping = false;
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = &m_hosts.loop;
    m_helper = HelperProcess::start(
        {m_hosts.perl.string(), "-e", script(), m_hosts.library->string()},
        [loop, alive, generation, this](std::string bytes) {
            loop->post([alive, generation, this, bytes = std::move(bytes)] {
                if (!alive.expired() && generation == m_generation)
                    received(bytes);
            });
        },
        [loop, alive, generation, this] {
            loop->post([alive, generation, this] {
                if (!alive.expired())
                    ended(generation);
            });
        });
    setAvailable(m_helper != nullptr);
}

void MprisNowPlaying::ended(std::uint64_t generation) {
    if (generation != m_generation || !m_helper)
        return;
    m_helper.reset();
    m_buffer.clear();
    m_skipping = false;
    if (!m_wanted)
        return;
    ++m_restarts;
    if (m_restarts >= kRestartLimit) {
        setAvailable(false);
        return;
    }
    const auto delay = std::chrono::seconds(std::min(3 * m_restarts, 15));
    std::weak_ptr<int> alive = m_alive;
    m_restart = Timer(m_hosts.loop, m_hosts.loop.after(delay, [alive, this] {
                          if (!alive.expired())
                              launch();
                      }));
}

void MprisNowPlaying::received(std::string_view bytes) {
    const std::uint64_t generation = m_generation;
    std::size_t from = 0;
    while (from < bytes.size()) {
        const std::size_t feed = bytes.find('\n', from);
        const std::string_view piece = bytes.substr(from, feed == std::string_view::npos ? std::string_view::npos : feed - from);
        if (!m_skipping)
            m_buffer.append(piece);
        if (m_buffer.size() > kLineLimit) {
            m_buffer.clear();
            m_skipping = true;
        }
        if (feed == std::string_view::npos)
            return;
        from = feed + 1;
        if (m_skipping) {
            m_skipping = false;
            continue;
        }
        const std::string line = std::move(m_buffer);
        m_buffer.clear();
        auto parsed = JSONValue::parse(line);
        if (parsed && parsed->isObject())
            apply(*parsed);
        // What the line set off may have stopped the source or replaced its helper.
        if (generation != m_generation)
            return;
    }
}

void MprisNowPlaying::apply(const JSONValue& line) {
    if (line.find("ready")) {
        m_restarts = 0;
        return;
    }
    if (line.find("error")) {
        setAvailable(false);
        return;
    }
    const std::string title = line["title"].isString() ? *line["title"].asString() : std::string();
    const auto rawPid = line["pid"].asInt();
    const std::int32_t pid = rawPid && *rawPid >= std::numeric_limits<std::int32_t>::min() &&
                                     *rawPid <= std::numeric_limits<std::int32_t>::max()
                                 ? static_cast<std::int32_t>(*rawPid)
                                 : 0;
    if (title.empty()) {
        const bool any = m_item || !m_artwork.isNull() || m_app;
        m_item.reset();
        m_artwork = QImage();
        m_app.reset();
        if (any)
            changed();
        return;
    }
    const auto number = [&](std::string_view key) {
        const double v = line[key].numberOr(0);
        return std::isfinite(v) ? v : 0.0;
    };
    NowPlayingItem item;
    item.title = title;
    item.artist = line["artist"].isString() ? *line["artist"].asString() : std::string();
    item.album = line["album"].isString() ? *line["album"].asString() : std::string();
    item.duration = number("duration");
    item.elapsed = number("elapsed");
    item.rate = number("rate");
    const auto stamp = line["timestamp"].asNumber();
    item.stamp = stamp && std::isfinite(*stamp) && std::abs(*stamp) < 1e11 ? mprisWallTime(*stamp) : m_hosts.loop.now();
    item.playing = item.rate > 0 ? true : line["playing"].boolOr(false);
    item.pid = pid;

    const bool same = m_item && mprisTrackKey(*m_item) == mprisTrackKey(item);
    bool any = false;
    if (!m_item || !mprisSameItem(*m_item, item)) {
        m_item = item;
        any = true;
    }
    if (pid > 0 && (!m_app || !same)) {
        std::optional<App> app = m_hosts.appOf ? m_hosts.appOf(pid) : std::nullopt;
        if (!mprisSameApp(app, m_app)) {
            m_app = std::move(app);
            any = true;
        }
    }
    QImage cover;
    if (const std::string* data = line["artwork"].asString())
        if (auto bytes = base::base64Decode(*data))
            cover = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()));
    if (!cover.isNull()) {
        m_artwork = cover;
        m_tint = tint(cover);
        any = true;
    } else if (!line["artworkID"].isString() && !same) {
        if (!m_artwork.isNull() || m_tint != Palette::accent())
            any = true;
        m_artwork = QImage();
        m_tint = Palette::accent();
    }
    if (any)
        changed();
    if (!same && onTrackChange)
        onTrackChange(*m_item);
}

void MprisNowPlaying::send(std::string_view command) {
    if (!m_helper)
        return;
    std::string line(command);
    line += '\n';
    (void)m_helper->write(line);
}

void MprisNowPlaying::seek(double fraction) {
    if (!m_item || !(m_item->duration > 0) || !std::isfinite(fraction))
        return;
    const double target = std::clamp(m_item->duration * fraction, 0.0, m_item->duration);
    m_item->elapsed = target;
    m_item->stamp = m_hosts.loop.now();
    changed();
    send("seek " + mprisSeconds(target));
}

void MprisNowPlaying::openPlayer() {
    // Only an entry this program found in the desktop's own folders is started, never a path
    // another process named.
    if (m_app && m_hosts.launch)
        m_hosts.launch(m_app->entry);
}

void MprisNowPlaying::preview(std::optional<NowPlayingItem> item, QImage artwork, QColor tint, std::optional<App> app) {
    m_item = std::move(item);
    m_artwork = std::move(artwork);
    m_tint = tint;
    m_app = std::move(app);
    changed();
}

} // namespace pelmora
