// SPDX-License-Identifier: MIT
#include "convert/FormatWheelView.h"

#include "actions/ContextPanelPhrases.h"
#include "agents/AgentPhrases.h"
#include "convert/FileConvert.h"
#include "convert/Pictures.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/Thumbnails.h"
#include "spine/Language.h"
#include "spine/Say.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace pelmora {

namespace {

namespace G = FormatWheelGeometry;
constexpr double kPi = 3.14159265358979323846;

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor tintColor(FormatGroup group) {
    const auto t = group.tint();
    return QColor::fromRgbF(static_cast<float>(t.red), static_cast<float>(t.green), static_cast<float>(t.blue));
}

QFont heavy(QFont font) {
    font.setWeight(QFont::Black);
    return font;
}

// The offset of a label at angle θ (degrees from 12 o'clock, clockwise) and radius r.
QPointF polar(double degrees, double radius) {
    const double theta = degrees * kPi / 180.0;
    return {radius * std::sin(theta), -radius * std::cos(theta)};
}

void centredText(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF centre) {
    painter.setFont(font);
    painter.setPen(color);
    const double width = textWidth(text, font) + 2;
    const double height = lineHeight(font);
    painter.drawText(QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height), Qt::AlignCenter, text);
}

std::set<std::string> extensions(const WheelModel& model) {
    std::set<std::string> kinds;
    for (const auto& file : model.files()) {
        std::string ext = file.extension().string();
        if (!ext.empty())
            ext.erase(0, 1);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (!ext.empty())
            kinds.insert(ext);
    }
    return kinds;
}

bool inside(std::optional<std::int64_t> position, std::size_t count) {
    return position && *position >= 0 && *position < static_cast<std::int64_t>(count);
}

// Thumbnails of the files card, decoded once per path for the life of the program run.
const QImage& thumbnail(const std::filesystem::path& file) {
    static std::map<std::string, QImage> cache;
    const auto found = cache.find(file.string());
    if (found != cache.end())
        return found->second;
    if (cache.size() > 64)
        cache.clear();
    return cache[file.string()] = Thumbnails::make(file.string(), 88).value_or(QImage());
}

void paintThumb(QPainter& painter, const std::filesystem::path& file, QPointF centre) {
    const QRectF box(centre.x() - 22, centre.y() - 22, 44, 44);
    // The shadow: black 0.4, one point down.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::black(0.25));
    painter.drawRoundedRect(box.translated(0, 1).adjusted(-1, -1, 1, 1), 6, 6);
    const QImage& image = thumbnail(file);
    if (!image.isNull()) {
        const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(centre.x() - fitted.width() / 2, centre.y() - fitted.height() / 2, fitted.width(), fitted.height());
        painter.drawImage(target, image);
        return;
    }
    // A plain page with the extension for files without a picture.
    painter.setBrush(Palette::white(0.92));
    painter.drawRoundedRect(box.adjusted(5, 0, -5, 0), 4, 4);
    std::string ext = file.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    centredText(painter, elideText(q(ext), KitFont::system(7, KitFont::Bold), 30), KitFont::system(7, KitFont::Bold),
                Palette::black(0.55), centre + QPointF(0, 8));
}

} // namespace

std::string FormatPhrases::files(std::int64_t count) {
    const std::string digits = std::to_string(count);
    switch (currentLanguage()) {
    case Language::ru:
        return digits + " " + std::string(AgentPhrases::slavic(count, "файл", "файла", "файлов"));
    case Language::uk:
        return digits + " " + std::string(AgentPhrases::slavic(count, "файл", "файли", "файлів"));
    case Language::fr:
        return count == 1 ? "1 fichier" : digits + " fichiers";
    case Language::en:
        break;
    }
    return count == 1 ? "1 file" : digits + " files";
}

QPainterPath WheelBlock::path(const QRectF& rect) const {
    QPainterPath path;
    const QPointF c = rect.center();
    if (end - start >= 359.9) {
        path.addEllipse(c, outer, outer);
        path.addEllipse(c, inner, inner);
        path.setFillRule(Qt::OddEvenFill);
        return path;
    }
    // Qt's angles run counter-clockwise from 3 o'clock; ours clockwise from 12.
    const double a = start - 90 + gap;
    const double b = end - 90 - gap;
    const QRectF outerBox(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerBox(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner);
    path.arcMoveTo(outerBox, -a);
    path.arcTo(outerBox, -a, -(b - a));
    path.arcTo(innerBox, -b, b - a);
    path.closeSubpath();
    return path;
}

WheelCentre::Card WheelCentre::card(const WheelModel& model) { return WheelCard::of(model).kind; }

std::string WheelCentre::source(const WheelModel& model) {
    const auto kinds = extensions(model);
    if (kinds.size() == 1)
        return *kinds.begin();
    return FormatPhrases::files(static_cast<std::int64_t>(model.files().size()));
}

std::string WheelCentre::name(const WheelModel& model) {
    if (model.files().size() == 1)
        return model.files().front().filename().string();
    return FormatPhrases::files(static_cast<std::int64_t>(model.files().size()));
}

std::string WheelCentre::facts(const WheelModel& model) {
    std::vector<std::string> parts;
    const auto kinds = extensions(model);
    if (kinds.size() == 1)
        parts.push_back(*kinds.begin());
    std::int64_t total = 0;
    for (const auto& file : model.files())
        total += FileConvert::size(file);
    if (total >= 1)
        parts.push_back(Say::bytes(total));
    std::string line;
    for (const auto& part : parts)
        line += (line.empty() ? "" : " · ") + part;
    return line;
}

void WheelCentre::paint(QPainter& painter, const QRectF& rect, const WheelModel& model) {
    paintDisc(painter, rect);
    paintCard(painter, rect, model, WheelCard::of(model));
}

void WheelCentre::paintDisc(QPainter& painter, const QRectF& rect) {
    const QPointF c = rect.center();
    const double r = rect.width() / 2;
    painter.setBrush(Palette::white(0.045));
    painter.setPen(QPen(Palette::white(0.08), 0.8));
    painter.drawEllipse(c, r - 0.4, r - 0.4);
}

void WheelCentre::paintCard(QPainter& painter, const QRectF& rect, const WheelModel& model, WheelCard shown) {
    const QPointF c = rect.center();
    const double r = rect.width() / 2;
    const WheelPlan& plan = model.plan();
    // A card whose position has left the plan falls through to the files card.
    if (shown.kind == Card::format && !inside(shown.position, plan.formats.size()))
        shown = {};
    if (shown.kind == Card::group && !inside(shown.position, plan.slices.size()))
        shown = {};
    switch (shown.kind) {
    case Card::format: {
        const auto p = shown.position;        const FileFormat format = plan.formats[static_cast<std::size_t>(p)];
        const auto slice = plan.slice(p);
        const QColor t = slice ? tintColor(plan.slices[static_cast<std::size_t>(*slice)].group) : Palette::accent();
        const QFont sourceFont = KitFont::rounded(10, KitFont::Bold);
        const QString from = q(source(model));
        const QFont labelFont = heavy(KitFont::rounded(22));
        QFont fitted = labelFont;
        const QString label = q(format.label());
        const double room = 2 * r - 16;
        if (textWidth(label, fitted) > room)
            fitted.setPointSizeF(std::max(22 * 0.6, 22 * room / textWidth(label, fitted)));
        const FileKind kind = model.files().empty() ? FileKind::other : FileKinds::of(model.files().front());
        const QFont noteFont = KitFont::system(9.5);
        const QStringList note = wrapText(q(format.note(kind).text()), noteFont, 118, 3);
        const double rowH = lineHeight(sourceFont);
        const double labelH = lineHeight(fitted);
        const double noteH = note.isEmpty() ? 0 : linesHeight(static_cast<int>(note.size()), noteFont);
        double y = c.y() - (rowH + 3 + labelH + (noteH > 0 ? 3 + noteH : 0)) / 2;
        const double fromW = textWidth(from, sourceFont);
        const double rowW = fromW + 4 + 8.5;
        centredText(painter, from, sourceFont, Palette::tertiary(), QPointF(c.x() - rowW / 2 + fromW / 2, y + rowH / 2));
        Symbols::paint(painter, "arrow.right", QPointF(c.x() + rowW / 2 - 4.25, y + rowH / 2), 8.5, Palette::tertiary());
        y += rowH + 3;
        centredText(painter, label, fitted, t, QPointF(c.x(), y + labelH / 2));
        y += labelH + 3;
        drawLines(painter, note, noteFont, Palette::secondary(), QRectF(c.x() - 59, y, 118, noteH), Qt::AlignHCenter);
        break;
    }
    case Card::group: {
        const auto& slice = plan.slices[static_cast<std::size_t>(shown.position)];
        std::string joined;
        for (std::int64_t i = slice.first; i < slice.first + slice.count && i < static_cast<std::int64_t>(plan.formats.size()); ++i)
            joined += (joined.empty() ? "" : " · ") + plan.formats[static_cast<std::size_t>(i)].label();
        const QFont titleFont = heavy(KitFont::rounded(14));
        const QFont listFont = KitFont::system(9.5, KitFont::Semibold);
        const QStringList list = wrapText(q(joined), listFont, 116, 2);
        const double listH = linesHeight(static_cast<int>(list.size()), listFont);
        const double titleH = lineHeight(titleFont);
        double y = c.y() - (18 + 5 + titleH + 5 + listH) / 2;
        Symbols::paint(painter, slice.group.symbol(), QPointF(c.x(), y + 9), 18, tintColor(slice.group));
        y += 18 + 5;
        centredText(painter, q(slice.group.title().text()), titleFont, Palette::ink(), QPointF(c.x(), y + titleH / 2));
        y += titleH + 5;
        drawLines(painter, list, listFont, Palette::secondary(), QRectF(c.x() - 58, y, 116, listH), Qt::AlignHCenter);
        break;
    }
    case Card::files: {
        const QFont nameFont = KitFont::system(11, KitFont::Semibold);
        const QFont factsFont = KitFont::system(9.5, KitFont::Medium);
        const double nameH = lineHeight(nameFont);
        const double factsH = lineHeight(factsFont);
        double y = c.y() - (48 + 4 + nameH + 4 + factsH) / 2;
        const auto& files = model.files();
        const std::size_t pile = std::min<std::size_t>(files.size(), 3);
        // The first file on top: draw the pile from the back.
        for (std::size_t k = pile; k-- > 0;) {
            const double j = static_cast<double>(k);
            painter.save();
            painter.translate(c.x() + 6 * j, y + 24 - 2 * j);
            painter.rotate(7 * j);
            paintThumb(painter, files[k], QPointF(0, 0));
            painter.restore();
        }
        y += 48 + 4;
        // Cut in the middle when too long.
        const QString title = QFontMetricsF(nameFont).elidedText(q(name(model)), Qt::ElideMiddle, 112);
        centredText(painter, title, nameFont, Palette::ink(), QPointF(c.x(), y + nameH / 2));
        y += nameH + 4;
        if (model.fromClipboard())
            centredText(painter, q(ContextPanelPhrases::fromClipboard.text()), factsFont, Palette::warning(),
                        QPointF(c.x(), y + factsH / 2));
        else
            centredText(painter, q(facts(model)), factsFont, Palette::tertiary(), QPointF(c.x(), y + factsH / 2));
        break;
    }
    }
}

// The disc (its shadow black 0.55, radius 26, 12 down) and its edge.
static void paintDisc(QPainter& painter, QPointF c) {
    const double discR = G::formatOuter + 14;
    QRadialGradient shade(c + QPointF(0, 12), discR + 26);
    shade.setColorAt(discR / (discR + 26) - 0.06, Palette::black(0.55));
    shade.setColorAt(1, Palette::black(0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(c + QPointF(0, 12), discR + 26, discR + 26);
    QRadialGradient fill(c, discR);
    fill.setColorAt(40 / discR, QColor::fromRgbF(0.14f, 0.14f, 0.14f));
    fill.setColorAt(1, QColor::fromRgbF(0.07f, 0.07f, 0.07f));
    painter.setBrush(fill);
    painter.drawEllipse(c, discR, discR);
    QLinearGradient edge(c.x(), c.y() - discR, c.x(), c.y() + discR);
    edge.setColorAt(0, Palette::white(0.3));
    edge.setColorAt(1, Palette::white(0.05));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(edge), 1));
    painter.drawEllipse(c, discR - 0.5, discR - 0.5);
}

namespace {

const QRectF kFrame(0, 0, G::size, G::size);

// One group block: its shape and where its label goes.
struct GroupBlock {
    const WheelPlan::Slice& slice;
    QPainterPath path;
    QPointF at;
    bool titled;
    QFont titleFont = KitFont::system(10, KitFont::Bold);
    QString title;

    GroupBlock(const WheelPlan& plan, std::size_t k) : slice(plan.slices[k]) {
        const double s = plan.span();
        const double f = static_cast<double>(slice.first);
        const double n = static_cast<double>(slice.count);
        path = WheelBlock{f * s, (f + n) * s, G::groupInner, G::groupOuter, plan.slices.size() > 1 ? 1.1 : 0.0}.path(kFrame);
        at = kFrame.center() + polar((f + n / 2) * s, (G::groupInner + G::groupOuter) / 2);
        titled = plan.ringed(k);
        if (titled)
            title = q(slice.group.title().text());
    }

    double labelWidth() const { return 9.5 + 4 + textWidth(title, titleFont); }

    // Everything the block draws, lit or not.
    QRectF bounds() const {
        const double w = titled ? labelWidth() + 2 : 11;
        const double h = titled ? std::max(lineHeight(titleFont), 9.5) : 11;
        return path.boundingRect().united(QRectF(at.x() - w / 2, at.y() - h / 2, w, h)).adjusted(-3, -3, 3, 3);
    }

    void paint(QPainter& painter, bool lit) const {
        const QColor tint = tintColor(slice.group);
        painter.fillPath(path, Palette::withOpacity(tint, lit ? 0.5 : 0.24));
        painter.strokePath(path, QPen(Palette::white(lit ? 0.3 : 0.06), 0.7));
        const QColor ink = lit ? Palette::ink() : tint;
        if (titled) {
            const double width = labelWidth();
            Symbols::paint(painter, slice.group.symbol(), QPointF(at.x() - width / 2 + 4.75, at.y()), 9.5, ink);
            centredText(painter, title, titleFont, ink, QPointF(at.x() - width / 2 + 13.5 + textWidth(title, titleFont) / 2, at.y()));
        } else {
            Symbols::paint(painter, slice.group.symbol(), at, 11, ink);
        }
    }
};

// One format block at rest (the caller moves it out and grows it): shape, colours and label.
struct FormatBlock {
    std::size_t index;
    FileFormat format;
    QPainterPath path;
    QColor tint;
    double mid;
    bool compact;
    QFont labelFont;
    QFont numberFont = KitFont::rounded(8.5, KitFont::Bold);
    QString label;
    QPointF at;
    double labelH;
    double numberH;
    double height;

    FormatBlock(const WheelPlan& plan, std::size_t i) : index(i), format(plan.formats[i]) {
        const double s = plan.span();
        const auto slice = plan.slice(static_cast<std::int64_t>(i));
        tint = slice ? tintColor(plan.slices[static_cast<std::size_t>(*slice)].group) : Palette::accent();
        mid = (static_cast<double>(i) + 0.5) * s;
        compact = s < 26;
        const bool ringed = !slice || plan.ringed(static_cast<std::size_t>(*slice));
        path = WheelBlock{static_cast<double>(i) * s, static_cast<double>(i + 1) * s, ringed ? G::formatInner : G::groupInner,
                          G::formatOuter,
                          plan.formats.size() > 1 ? 0.9 : 0.0}
                   .path(kFrame);
        labelFont = heavy(KitFont::rounded(compact ? 12 : 13.5));
        label = q(format.label());
        at = kFrame.center() + polar(mid, (G::formatInner + G::formatOuter) / 2 + 4);
        labelH = lineHeight(labelFont);
        numberH = numbered() ? lineHeight(numberFont) : 0;
        height = (compact ? 0 : 12 + 3) + labelH + (numbered() ? 3 + numberH : 0);
    }

    bool numbered() const { return index < 9; }

    // Everything the block draws at rest, or highlighted with its glow (without the push).
    QRectF bounds(bool highlighted) const {
        const QString number = QString::number(index + 1);
        const double w = std::max({12.0, textWidth(label, labelFont) + 2, numbered() ? textWidth(number, numberFont) + 2 : 0.0});
        const QRectF text(at.x() - w / 2, at.y() - height / 2, w, height);
        const double spread = highlighted ? 13 : 1;
        return path.boundingRect().adjusted(-spread, -spread, spread, spread).united(text.adjusted(-3, -3, 3, 3));
    }

    // rest: the fill's opacity when not highlighted (0.1, or 0.2 while its group is lit).
    void paint(QPainter& painter, bool highlighted, double rest) const {
        if (highlighted) {
            // The glow: t at 0.55 spread about 12 points.
            for (int ring = 4; ring >= 1; --ring)
                painter.strokePath(path, QPen(Palette::withOpacity(tint, 0.55 / 4), ring * 6.0, Qt::SolidLine, Qt::RoundCap,
                                              Qt::RoundJoin));
            const QRectF box = path.boundingRect();
            QLinearGradient fill(box.center().x(), box.top(), box.center().x(), box.bottom());
            fill.setColorAt(0, tint);
            fill.setColorAt(1, Palette::withOpacity(tint, 0.8));
            painter.fillPath(path, fill);
        } else {
            painter.fillPath(path, Palette::withOpacity(tint, rest));
        }
        painter.strokePath(path, QPen(Palette::white(highlighted ? 0.45 : 0.08), 0.8));

        const QColor ink = highlighted ? Palette::onLight() : tint;
        double y = at.y() - height / 2;
        if (!compact) {
            Symbols::paint(painter, format.symbol(), QPointF(at.x(), y + 6), 12, ink);
            y += 12 + 3;
        }
        centredText(painter, label, labelFont, ink, QPointF(at.x(), y + labelH / 2));
        y += labelH + 3;
        if (numbered())
            centredText(painter, QString::number(index + 1), numberFont, Palette::withOpacity(ink, highlighted ? 0.6 : 0.4),
                        QPointF(at.x(), y + numberH / 2));
    }
};

// A part of the wheel drawn once: the picture and where its top-left corner goes, in points.
struct Part {
    QImage image;
    QPointF origin;
};

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

const QRectF kCentre(G::size / 2 - G::centre, G::size / 2 - G::centre, 2 * G::centre, 2 * G::centre);

// The disc and its shadow, the same for every frame, drawn once per pixel ratio (its gradients
// cover a million pixels at scale 2).
const QImage& discImage(double dpr) {
    static std::map<int, QImage> discs;
    const int key = static_cast<int>(std::lround(dpr * 100));
    auto found = discs.find(key);
    if (found == discs.end()) {
        const int side = static_cast<int>(std::ceil(G::size * dpr));
        QImage disc(side, side, QImage::Format_ARGB32_Premultiplied);
        disc.setDevicePixelRatio(dpr);
        disc.fill(Qt::transparent);
        QPainter p(&disc);
        p.setRenderHint(QPainter::Antialiasing);
        paintDisc(p, kFrame.center());
        p.end();
        found = discs.emplace(key, std::move(disc)).first;
    }
    return found->second;
}

} // namespace

struct WheelPainter::Parts {
    bool cached = true;
    // What the pictures were drawn for.
    WheelPlan plan;
    std::vector<std::filesystem::path> files;
    bool fromClipboard = false;
    Language language = Language::en;
    double dpr = 0;
    // Group k unlit (0) or lit (1); format i at rest 0.1 (0), at rest 0.2 (1) or highlighted (2);
    // the centre's disc (-1, 0) and cards (kind, position).
    std::map<std::pair<std::size_t, int>, Part> groups;
    std::map<std::pair<std::size_t, int>, Part> formats;
    std::map<std::pair<int, std::int64_t>, Part> cards;
    QImage scratch;

    void follow(const WheelModel& model, double ratio) {
        if (plan == model.plan() && files == model.files() && fromClipboard == model.fromClipboard() &&
            language == currentLanguage() && dpr == ratio)
            return;
        plan = model.plan();
        files = model.files();
        fromClipboard = model.fromClipboard();
        language = currentLanguage();
        dpr = ratio;
        groups.clear();
        formats.clear();
        cards.clear();
    }

    // Draws a part at the given opacity: from its picture, made on first use, or straight.
    template <typename Key, typename Bounds, typename Draw>
    void draw(QPainter& painter, std::map<Key, Part>& store, const Key& key, double opacity, Bounds bounds, Draw paint) {
        if (opacity <= 0)
            return;
        painter.save();
        painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
        if (!cached) {
            paint(painter);
            painter.restore();
            return;
        }
        auto found = store.find(key);
        if (found == store.end()) {
            // Whole device pixels, so that copying the picture moves no pixel.
            const QRectF area = bounds();
            const int left = static_cast<int>(std::floor(area.left() * dpr));
            const int top = static_cast<int>(std::floor(area.top() * dpr));
            const int right = static_cast<int>(std::ceil(area.right() * dpr));
            const int bottom = static_cast<int>(std::ceil(area.bottom() * dpr));
            Part part{QImage(std::max(1, right - left), std::max(1, bottom - top), QImage::Format_ARGB32_Premultiplied),
                      QPointF(left / dpr, top / dpr)};
            part.image.setDevicePixelRatio(dpr);
            part.image.fill(Qt::transparent);
            QPainter p(&part.image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.translate(-part.origin);
            paint(p);
            p.end();
            found = store.emplace(key, std::move(part)).first;
        }
        painter.drawImage(found->second.origin, found->second.image);
        painter.restore();
    }

    void compose(QPainter& painter, const WheelModel& model, const WheelMotion::Frame& frame) {
        const WheelPlan& plan = model.plan();
        const QPointF c = kFrame.center();
        painter.drawImage(kFrame, discImage(dpr));

        for (std::size_t k = 0; k < plan.slices.size(); ++k) {
            if (!plan.ringed(k))
                continue;
            const double g = k < frame.lit.size() ? clamp01(frame.lit[k]) : 0.0;
            const auto bounds = [&] { return GroupBlock(plan, k).bounds(); };
            for (const int lit : {0, 1})
                draw(painter, groups, std::pair{k, lit}, lit ? g : 1 - g, bounds,
                     [&](QPainter& p) { GroupBlock(plan, k).paint(p, lit == 1); });
        }

        // Later formats over earlier ones.
        for (std::size_t i = 0; i < plan.formats.size(); ++i) {
            const auto slice = plan.slice(static_cast<std::int64_t>(i));
            const double g = slice && static_cast<std::size_t>(*slice) < frame.lit.size()
                                 ? clamp01(frame.lit[static_cast<std::size_t>(*slice)])
                                 : 0.0;
            const double h = i < frame.highlight.size() ? frame.highlight[i] : 0.0;
            const double pressed = i < frame.press.size() ? frame.press[i] : 0.0;
            const double lit = clamp01(h);
            const double mid = (static_cast<double>(i) + 0.5) * plan.span();
            // The highlighted picture is drawn pushed out already, so that at rest it is copied
            // pixel for pixel; only moving blocks are resampled.
            const QPointF pushed = polar(mid, 8);
            const auto place = [&](QPointF drawnAt) {
                const QPointF offset = polar(mid, 8 * h) - drawnAt;
                if (pressed != 0) {
                    // Grown about the wheel's centre, so it grows outward rather than in place.
                    painter.translate(polar(mid, 8 * h));
                    painter.translate(c);
                    painter.scale(1 + 0.05 * pressed, 1 + 0.05 * pressed);
                    painter.translate(-c);
                    painter.translate(-drawnAt);
                } else if (offset != QPointF()) {
                    painter.translate(offset);
                }
                if (pressed != 0 || offset != QPointF())
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
            };
            const auto restBounds = [&] { return FormatBlock(plan, i).bounds(false); };
            painter.save();
            place(QPointF());
            draw(painter, formats, std::pair{i, 0}, (1 - g) * (1 - lit), restBounds,
                 [&](QPainter& p) { FormatBlock(plan, i).paint(p, false, 0.1); });
            draw(painter, formats, std::pair{i, 1}, g * (1 - lit), restBounds,
                 [&](QPainter& p) { FormatBlock(plan, i).paint(p, false, 0.2); });
            painter.restore();
            if (lit > 0) {
                painter.save();
                place(pushed);
                draw(painter, formats, std::pair{i, 2}, lit,
                     [&] { return FormatBlock(plan, i).bounds(true).translated(pushed); },
                     [&](QPainter& p) {
                         p.translate(pushed);
                         FormatBlock(plan, i).paint(p, true, 0);
                     });
                painter.restore();
            }
        }

        draw(painter, cards, std::pair{-1, std::int64_t{0}}, 1, [] { return kCentre.adjusted(-1, -1, 1, 1); },
             [](QPainter& p) { WheelCentre::paintDisc(p, kCentre); });
        const double fade = clamp01(frame.fade);
        const auto card = [&](WheelCard shown, double opacity) {
            draw(painter, cards, std::pair{static_cast<int>(shown.kind), shown.position}, opacity, [] { return kCentre; },
                 [&](QPainter& p) { WheelCentre::paintCard(p, kCentre, model, shown); });
        };
        if (frame.previous != frame.card)
            card(frame.previous, 1 - fade);
        card(frame.card, frame.previous != frame.card ? fade : 1.0);
    }
};

WheelPainter::WheelPainter(bool cached) : m_parts(std::make_unique<Parts>()) { m_parts->cached = cached; }

WheelPainter::~WheelPainter() = default;

void WheelPainter::paint(QPainter& painter, const WheelModel& model, const WheelMotion::Frame& frame) {
    // Hidden: clear (nothing to draw), and grown in from 0.86 of its size about the middle.
    if (frame.appear <= 0)
        return;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    m_parts->follow(model, dpr);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (frame.appear == 1) {
        m_parts->compose(painter, model, frame);
        painter.restore();
        return;
    }
    // While it grows or shrinks the wheel is made whole first, then scaled and faded as one.
    QImage& scratch = m_parts->scratch;
    const int side = static_cast<int>(std::ceil(G::size * dpr));
    if (scratch.width() != side || scratch.devicePixelRatio() != dpr) {
        scratch = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        scratch.setDevicePixelRatio(dpr);
    }
    scratch.fill(Qt::transparent);
    {
        QPainter p(&scratch);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        m_parts->compose(p, model, frame);
    }
    const double scale = 0.86 + 0.14 * frame.appear;
    const QPointF c = kFrame.center();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * clamp01(frame.appear));
    painter.translate(c);
    painter.scale(scale, scale);
    painter.translate(-c);
    painter.drawImage(kFrame, scratch);
    painter.restore();
}

WheelView::WheelView(WheelModel& model, RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_model(model), m_motion(model, loop, [this] { update(); }) {
    setFixedSize(static_cast<int>(G::size), static_cast<int>(G::size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

WheelView::~WheelView() = default;

void WheelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_painter.paint(painter, m_model, m_motion.frame());
}

void WheelView::paint(QPainter& painter, const WheelModel& model) {
    static WheelPainter shared;
    shared.paint(painter, model, WheelMotion::Frame::settled(model));
}

bool FormatWheelRender::dump(const std::filesystem::path& folder) {
    // A private folder under $TMPDIR: a fixed name in the shared /tmp could be raced.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/pelmora-wheel-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    std::filesystem::path samples;
    if (::mkdtemp(buffer.data()))
        samples = buffer.data();

    std::filesystem::path photo = samples / "IMG_2041.heic";
    std::filesystem::path recording = samples / "Screencast.mov";
    if (!samples.empty()) {
        if (std::FILE* empty = std::fopen(recording.c_str(), "wb"))
            std::fclose(empty);
        QImage picture(640, 480, QImage::Format_RGB888);
        {
            QPainter p(&picture);
            QLinearGradient gradient(0, 0, 640, 480);
            gradient.setColorAt(0, QColor::fromRgbF(0.98f, 0.62f, 0.42f));
            gradient.setColorAt(1, QColor::fromRgbF(0.36f, 0.30f, 0.62f));
            p.fillRect(picture.rect(), gradient);
        }
        std::vector<unsigned char> rgb;
        rgb.reserve(640 * 480 * 3);
        for (int row = 0; row < 480; ++row)
            rgb.insert(rgb.end(), picture.constScanLine(row), picture.constScanLine(row) + 640 * 3);
        (void)Pictures::writeBitmap(rgb.data(), 640, 480, photo, FileFormat::heic, 90);
    } else {
        photo = "IMG_2041.heic";
        recording = "Screencast.mov";
    }

    WheelModel model;
    model.setShown(true);
    const auto show = [&model](const std::filesystem::path& file, std::optional<std::int64_t> format,
                               std::optional<std::int64_t> group) {
        model.setFiles({file});
        model.setPlan(WheelPlan(FileFormat::groups(std::vector<std::filesystem::path>{file})));
        model.setHighlighted(format);
        model.setGroup(group);
    };
    struct Step {
        const char* name;
        std::filesystem::path file;
        std::optional<std::int64_t> format;
        std::optional<std::int64_t> group;
    };
    const Step steps[] = {{"panels-format-wheel.png", photo, std::nullopt, std::nullopt},
                          {"panels-format-wheel-lit.png", photo, 0, std::nullopt},
                          {"panels-format-wheel-video.png", recording, std::nullopt, 2}};
    bool ok = true;
    for (const auto& step : steps) {
        show(step.file, step.format, step.group);
        QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QColor::fromRgbF(0.2f, 0.2f, 0.2f));
        {
            QPainter painter(&image);
            WheelView::paint(painter, model);
        }
        const std::filesystem::path target = folder / step.name;
        if (!writePicture(image, target)) {
            std::fprintf(stderr, "PELMORA: cannot write the format wheel's picture %s\n", target.c_str());
            ok = false;
        }
    }
    if (!samples.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(samples, ignored);
    }
    return ok;
}

} // namespace pelmora
