// SPDX-License-Identifier: MIT
#include "island/IdleMedia.h"

#include "host/DesktopEntries.h"
#include "platform/kit/QtText.h"
#include "spine/Language.h"
#include "spine/Phrase.h"

#include "platform/kit/AppIconView.h"
#include "platform/kit/IconTheme.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace pelmora {

namespace {

constexpr Phrase kNothingPlaying{"Nothing playing", "Ничего не играет", "Нічого не грає", "Aucune lecture"};
constexpr Phrase kHint{"Music, Spotify, YouTube and podcasts show up here with lyrics.",
                       "Музыка, Spotify, YouTube и подкасты появятся здесь — с текстом песни.",
                       "Музика, Spotify, YouTube і подкасти зʼявляться тут — з текстом пісні.",
                       "Musique, Spotify, YouTube et podcasts s’affichent ici avec les paroles."};
constexpr Phrase kUnavailable{"Now Playing is unavailable on this computer.", "«Сейчас играет» недоступно на этом компьютере.",
                              "«Зараз грає» недоступне на цьому компʼютері.",
                              "« À l’écoute » n’est pas disponible sur cet ordinateur."};


QFont titleFont() { return KitFont::system(14.5, KitFont::Semibold); }
QFont explanationFont() { return KitFont::system(11.5); }
constexpr int kLines = 3, kColumnGap = 6;

// The keys of a desktop entry's main group that the chip reads.
struct EntryKeys {
    QString name;
    QString localName;
    bool hidden = false;
};

EntryKeys readEntry(const QString& path, const QString& language) {
    EntryKeys keys;
    if (const auto read = DesktopEntries::read(path.toStdString(), language.toStdString())) {
        keys.name = qs(read->name);
        keys.localName = qs(read->localName);
        keys.hidden = read->hidden;
    }
    return keys;
}

} // namespace

const std::vector<LaunchChip::Player>& LaunchChip::players() {
    static const std::vector<Player> table = {
        {"Rhythmbox", {"org.gnome.Rhythmbox3", "rhythmbox"}},
        {"Spotify", {"spotify", "com.spotify.Client"}},
        {"Podcasts", {"org.gnome.Podcasts"}},
    };
    return table;
}

std::optional<LaunchChip::Entry> LaunchChip::find(const Player& player, const std::vector<QString>& dataDirs) {
    const QString language = qs(rawValue(currentLanguage()));
    for (const std::string& id : player.ids)
        for (const QString& dir : dataDirs) {
            const QString path = dir + "/applications/" + qs(id) + ".desktop";
            if (!QFileInfo(path).isFile())
                continue;
            // The first entry of an id hides the later ones, also when it is hidden itself.
            const EntryKeys keys = readEntry(path, language);
            if (keys.hidden)
                break;
            const QString name = !keys.localName.isEmpty() ? keys.localName
                                 : !keys.name.isEmpty()    ? keys.name
                                                           : qs(player.title);
            return Entry{path.toStdString(), name.toStdString()};
        }
    return std::nullopt;
}

LaunchChip::LaunchChip(Entry entry, Launch launch, QWidget* parent)
    : IslandButton(nullptr, parent), m_entry(std::move(entry)) {
    setFixedSize(side, side);
    setToolTip(qs(m_entry.name));
    m_icon = new AppIconView({.bundleID = std::nullopt, .path = m_entry.path, .size = side}, nullptr, this);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The icon is painted by the chip, so that the pressed look applies to it.
    m_icon->hide();
    setAction([launch = std::move(launch), path = m_entry.path] {
        if (launch)
            launch(path);
    });
}

void LaunchChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPress(p);
    const QRectF square(0, 0, side, side);
    if (auto icon = m_icon->currentIcon()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int px = int(std::ceil(side * devicePixelRatioF()));
        p.drawPixmap(square, icon->pixmap(QSize(px, px)), QRectF());
    } else {
        Symbols::paint(p, m_icon->options().fallback, square.center(), side, Palette::ink());
    }
}

IdleMedia::IdleMedia(bool available, LaunchChip::Launch launch, std::optional<std::vector<QString>> dataDirs,
                     QWidget* parent)
    : QWidget(parent), m_available(available), m_launch(std::move(launch)),
      m_dataDirs(dataDirs ? std::move(*dataDirs) : IconTheme::systemDataDirs()) {
    refresh();
}

std::string IdleMedia::title() const { return std::string(kNothingPlaying.text()); }

std::string IdleMedia::explanation() const { return std::string((m_available ? kHint : kUnavailable).text()); }

void IdleMedia::refresh() {
    std::vector<LaunchChip::Entry> found;
    for (const LaunchChip::Player& player : LaunchChip::players())
        if (auto entry = LaunchChip::find(player, m_dataDirs))
            found.push_back(std::move(*entry));
    bool same = found.size() == m_chips.size();
    for (std::size_t i = 0; same && i < found.size(); ++i)
        same = found[i].path == m_chips[i]->entry().path && found[i].name == m_chips[i]->entry().name;
    if (same)
        return;
    for (LaunchChip* chip : m_chips) {
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    for (LaunchChip::Entry& entry : found) {
        auto* chip = new LaunchChip(std::move(entry), m_launch, this);
        m_chips.push_back(chip);
        if (isVisible())
            chip->show();
    }
    place();
    updateGeometry();
    update();
}

QRectF IdleMedia::textColumn() const {
    const double x = tile + gap;
    return {x, double(top), std::max(0.0, double(cardWidth) - x), 0};
}

int IdleMedia::explanationHeight(double w) const {
    const QStringList lines = wrapText(qs(explanation()), explanationFont(), w, kLines);
    return int(std::ceil(linesHeight(int(lines.size()), explanationFont())));
}

QSize IdleMedia::sizeHint() const {
    const QRectF column = textColumn();
    const double text = lineHeight(titleFont()) + kColumnGap + explanationHeight(column.width()) + kColumnGap +
                        (m_chips.empty() ? 0 : LaunchChip::side);
    return {cardWidth, top + int(std::ceil(std::max(double(tile), text)))};
}

void IdleMedia::place() {
    const QRectF column = textColumn();
    const double w = column.width();
    const double text = lineHeight(titleFont()) + kColumnGap + explanationHeight(w) + kColumnGap +
                        (m_chips.empty() ? 0 : LaunchChip::side);
    const double height = std::max(double(tile), text);
    const double columnTop = top + (height - text) / 2;
    const double chipsTop = columnTop + lineHeight(titleFont()) + kColumnGap + explanationHeight(w) + kColumnGap;
    double x = column.x();
    for (LaunchChip* chip : m_chips) {
        chip->move(int(std::lround(x)), int(std::lround(chipsTop)));
        x += LaunchChip::side + chipGap;
    }
}

void IdleMedia::showEvent(QShowEvent*) { refresh(); }

void IdleMedia::resizeEvent(QResizeEvent*) { place(); }

void IdleMedia::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF column = textColumn();
    const double w = column.width();
    const double text = lineHeight(titleFont()) + kColumnGap + explanationHeight(w) + kColumnGap +
                        (m_chips.empty() ? 0 : LaunchChip::side);
    const double height = std::max(double(tile), text);
    const QRectF square(0, top + (height - tile) / 2, tile, tile);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(0.06));
    p.drawRoundedRect(square, 18, 18);
    Symbols::paint(p, "music.note", square.center(), 30, Palette::tertiary());
    double y = top + (height - text) / 2;
    p.setFont(titleFont());
    p.setPen(Palette::ink());
    p.drawText(QRectF(column.x(), y, w, lineHeight(titleFont())), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(qs(title()), titleFont(), w));
    y += lineHeight(titleFont()) + kColumnGap;
    drawLines(p, wrapText(qs(explanation()), explanationFont(), w, kLines), explanationFont(), Palette::secondary(),
              QRectF(column.x(), y, w, explanationHeight(w)), Qt::AlignLeft);
}

} // namespace pelmora
