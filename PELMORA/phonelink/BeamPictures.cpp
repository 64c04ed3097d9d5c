// SPDX-License-Identifier: MIT
#include "phonelink/BeamPictures.h"

#include "phonelink/BeamBurst.h"
#include "phonelink/BeamCardFace.h"
#include "phonelink/BeamDock.h"
#include "phonelink/BeamLandingModel.h"
#include "phonelink/BeamLandingView.h"
#include "phonelink/BeamReadyView.h"
#include "phonelink/BeamStage.h"
#include "phonelink/CloudBase64.h"

#include "host/ManualRunLoop.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string_view>

namespace pelmora {

namespace {

constexpr double kBeamScale = 2;
// The sample desktop: a small screen, so the effects show at a size a picture can hold.
constexpr Size kBeamScreen{960, 600};

std::chrono::nanoseconds beamSeconds(double s) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

// The wallpaper alone, behind a card or the dock.
void beamWallpaper(QPainter& p, QSizeF size) {
    QLinearGradient wall(0, 0, size.width(), size.height());
    wall.setColorAt(0, QColor(28, 40, 66));
    wall.setColorAt(1, QColor(12, 16, 28));
    p.fillRect(QRectF(QPointF(0, 0), size), wall);
}

// A thumbnail of the file manager's grid: an evening sky in one of a few tints.
void beamThumbnail(QPainter& p, const QRectF& frame, int tint) {
    static const QColor tops[] = {QColor(62, 74, 140), QColor(40, 98, 120), QColor(120, 70, 110), QColor(70, 110, 80)};
    static const QColor bottoms[] = {QColor(250, 206, 132), QColor(170, 220, 210), QColor(246, 170, 150),
                                     QColor(220, 226, 150)};
    QPainterPath shape;
    shape.addRoundedRect(frame, 6, 6);
    QLinearGradient sky(frame.topLeft(), frame.bottomLeft());
    sky.setColorAt(0, tops[tint % 4]);
    sky.setColorAt(1, bottoms[tint % 4]);
    p.fillPath(shape, sky);
    QPainterPath hill;
    hill.moveTo(frame.left(), frame.top() + frame.height() * 0.7);
    hill.cubicTo(frame.left() + frame.width() * 0.35, frame.top() + frame.height() * 0.5,
                 frame.left() + frame.width() * 0.6, frame.top() + frame.height() * 0.85, frame.right(),
                 frame.top() + frame.height() * 0.62);
    hill.lineTo(frame.bottomRight());
    hill.lineTo(frame.bottomLeft());
    p.fillPath(hill.intersected(shape), QColor(30, 26, 40, 230));
}

// A text of the desktop and the box it is drawn in.
struct DesktopText {
    QString text;
    QRectF box;
};

// A desktop behind the effects: the wallpaper with the file manager open on Pictures, so a
// moment reads as the screen a person sees. Gives back the texts it drew.
std::vector<DesktopText> beamDesktop(QPainter& p, QSizeF size) {
    std::vector<DesktopText> texts;
    const auto drawn = [&](const QRectF& box, int flags, const QString& text) {
        p.drawText(box, flags, text);
        texts.push_back({text, QFontMetricsF(p.font()).boundingRect(box, flags, text)});
    };
    beamWallpaper(p, size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF window(size.width() * 0.08, size.height() * 0.1, size.width() * 0.5, size.height() * 0.62);
    QPainterPath outline;
    outline.addRoundedRect(window, 12, 12);
    p.fillPath(outline, QColor(30, 32, 38, 240));
    p.setPen(QPen(Palette::white(0.1), 0.8));
    p.drawPath(outline);
    p.setPen(Qt::NoPen);
    // The title bar: the folder's name and the close button.
    const QRectF bar(window.left(), window.top(), window.width(), 36);
    p.fillPath(outline.intersected([&] {
        QPainterPath top;
        top.addRect(bar);
        return top;
    }()), Palette::white(0.04));
    p.fillRect(QRectF(bar.left(), bar.bottom(), bar.width(), 0.8), Palette::hairline());
    p.setFont(KitFont::system(12, KitFont::Semibold));
    p.setPen(Palette::ink());
    drawn(bar, Qt::AlignCenter, QStringLiteral("Pictures"));
    Symbols::paint(p, "xmark", QPointF(bar.right() - 20, bar.center().y()), 10, Palette::secondary());
    // The places down the side, Pictures chosen.
    const QRectF side(window.left(), bar.bottom(), 128, window.bottom() - bar.bottom());
    p.fillPath(outline.intersected([&] {
        QPainterPath left;
        left.addRect(side);
        return left;
    }()), Palette::black(0.18));
    const std::pair<const char*, const char*> places[] = {
        {"house.fill", "Home"}, {"doc", "Documents"}, {"arrow.down.circle", "Downloads"}, {"photo", "Pictures"}};
    p.setFont(KitFont::system(11.5));
    double y = side.top() + 12;
    for (const auto& [symbol, name] : places) {
        const QRectF row(side.left() + 8, y, side.width() - 16, 26);
        const bool chosen = std::string_view(name) == "Pictures";
        if (chosen)
            p.fillPath([&] {
                QPainterPath plate;
                plate.addRoundedRect(row, 7, 7);
                return plate;
            }(), Palette::white(0.1));
        Symbols::paint(p, symbol, QPointF(row.left() + 14, row.center().y()), 12, chosen ? Palette::accent() : Palette::secondary());
        p.setPen(chosen ? Palette::ink() : Palette::secondary());
        drawn(row.adjusted(30, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(name));
        y += 30;
    }
    // The folder's photographs, three by three.
    const char* const names[] = {"lisbon-tram.jpg", "tiles.jpg",     "harbour.jpg", "sunset.jpg", "alfama.jpg",
                                 "pastry.jpg",      "castle.jpg",    "river.jpg",   "bridge.jpg"};
    const QRectF grid = QRectF(side.right(), bar.bottom(), window.right() - side.right(), side.height()).adjusted(18, 16, -18, -12);
    const double cell = (grid.width() - 2 * 14) / 3;
    p.setFont(KitFont::system(10.5));
    for (int i = 0; i < 9; ++i) {
        const QRectF thumb(grid.left() + (i % 3) * (cell + 14), grid.top() + (i / 3) * (cell * 0.72 + 30), cell, cell * 0.72);
        beamThumbnail(p, thumb, i);
        p.setPen(Palette::secondary());
        drawn(QRectF(thumb.left() - 4, thumb.bottom() + 4, thumb.width() + 8, 16), Qt::AlignCenter,
              QFontMetricsF(p.font()).elidedText(QString::fromUtf8(names[i]), Qt::ElideMiddle, thumb.width() + 8));
    }
    p.restore();
    return texts;
}

// A made-up photograph: an evening sky over hills.
QImage beamSamplePhoto(QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = pixels.width(), h = pixels.height();
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(62, 74, 140));
    sky.setColorAt(0.55, QColor(238, 142, 96));
    sky.setColorAt(1, QColor(250, 206, 132));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 190));
    p.drawEllipse(QPointF(0.68 * w, 0.52 * h), 0.09 * w, 0.09 * w);
    for (int i = 0; i < 3; ++i) {
        QPainterPath hill;
        const double y = h * (0.62 + 0.1 * i);
        hill.moveTo(0, y);
        hill.cubicTo(0.3 * w, y - 0.12 * h, 0.6 * w, y + 0.08 * h, w, y - 0.04 * h);
        hill.lineTo(w, h);
        hill.lineTo(0, h);
        p.setBrush(QColor(40 - 10 * i, 30 - 8 * i, 48 - 10 * i));
        p.drawPath(hill);
    }
    return image;
}

Bytes beamPng(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(data.begin(), data.end());
}

BeamItem beamSample(BeamItem::Kind kind, base::WallTime now) {
    BeamItem item;
    item.id = "sample-" + std::string(BeamItem::rawValue(kind));
    item.kind = kind;
    item.from = "phone-1";
    item.date = now;
    return item;
}

bool beamSave(const QImage& image, const std::filesystem::path& file) {
    if (writePicture(image, file))
        return true;
    std::fprintf(stderr, "PELMORA: cannot write Beam's picture %s\n", file.c_str());
    return false;
}

QImage beamCanvas(QSizeF points) {
    QImage image(int(points.width() * kBeamScale), int(points.height() * kBeamScale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kBeamScale);
    image.fill(Qt::transparent);
    return image;
}

// One screen-sized moment drawn by `paint` over the desktop, into the canvas at `at` and `scale`.
void beamMoment(QPainter& p, QPointF at, double scale, const std::function<void(QPainter&)>& paint) {
    p.save();
    p.translate(at);
    p.scale(scale, scale);
    p.setClipRect(QRectF(0, 0, kBeamScreen.width, kBeamScreen.height));
    beamDesktop(p, QSizeF(kBeamScreen.width, kBeamScreen.height));
    paint(p);
    p.restore();
}

// A screen that is the sample desktop, for the stage.
class BeamSampleScreens final : public ScreenHost {
public:
    std::vector<ScreenInfo> screens() override {
        return {{"sample", Rect{0, 0, kBeamScreen.width, kBeamScreen.height}, 0, std::nullopt}};
    }
    std::optional<std::size_t> mainScreen() override { return 0; }
    std::optional<Point> pointer() override { return std::nullopt; }
};

} // namespace

std::vector<std::string> BeamPictures::names() {
    return {"beam-stage", "beam-landing-sequence", "beam-landing", "beam-burst",
            "beam-dock",  "beam-ready",            "beam-card-faces"};
}

bool BeamPictures::dump(const std::filesystem::path& folder) {
    ManualRunLoop loop;
    const base::WallTime now = loop.now();
    const QImage photo = beamSamplePhoto({1100, 733});
    QImage shownPhoto = photo;
    shownPhoto.setDevicePixelRatio(2);
    const QImage thumb = photo.scaled(450, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const std::string from = "Anna’s phone";

    BeamItem image = beamSample(BeamItem::Kind::image, now);
    image.image = CloudBase64::encode(beamPng(photo));
    image.near = true;
    BeamItem link = beamSample(BeamItem::Kind::link, now);
    link.url = "https://notes.example.org/travel/lisbon-in-three-days";
    link.title = "Lisbon in three days: trams, tiles and the best pastéis de nata 🥐 on a long weekend";
    link.side = BeamItem::Side::right;
    BeamItem video = beamSample(BeamItem::Kind::link, now);
    video.url = "https://www.youtube.com/watch?v=sample";
    video.title = "Как собрать полку за 10 минут";
    BeamItem text = beamSample(BeamItem::Kind::text, now);
    text.text = "Meet at the north entrance at 7 — bring the tickets 🎟️ and the umbrella, it may rain.";
    BeamItem rtl = beamSample(BeamItem::Kind::text, now);
    rtl.text = "نلتقي عند المدخل الشمالي في السابعة";

    const Size screen = kBeamScreen;
    bool ok = true;
    const auto write = [&](const QImage& picture, const std::string& name) {
        if (!beamSave(picture, folder / ("panels-" + name + ".png")))
            ok = false;
    };

    // The stage itself, landing a photo from a phone that was near: what its panel shows 0.9 s in.
    {
        QTemporaryDir downloads;
        BeamSampleScreens screens;
        BeamStage::Hosts hosts;
        hosts.screens = &screens;
        hosts.settling = {[](const std::string&) {}, [](const Bytes&, const std::string&) {}, [](IslandNotice) {},
                          [](const std::string&) {}, [](const std::filesystem::path&) {}};
        hosts.downloads = [&downloads]() -> std::optional<std::filesystem::path> {
            if (!downloads.isValid())
                return std::nullopt;
            return std::filesystem::path(downloads.path().toStdString());
        };
        hosts.background = [](std::function<void()> work) { work(); };
        hosts.reduceMotion = [] { return false; };
        hosts.showPanels = false;
        BeamStage stage(loop, hosts);
        stage.land(image, from);
        for (int i = 0; i < 9; ++i) {
            loop.advance(beamSeconds(0.1));
            loop.runPending();
        }
        QImage picture = beamCanvas({screen.width, screen.height});
        if (QWidget* panel = stage.landingPanel()) {
            QPainter p(&picture);
            beamDesktop(p, QSizeF(screen.width, screen.height));
            p.end();
            panel->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        write(picture, "beam-stage");
    }

    // The landing sequence of a near photo: the burst, the card on its way, arrived, the sheen.
    {
        BeamLandingModel model(image, from, shownPhoto, thumb, screen, false);
        BeamLandingView view(loop, model);
        view.resize(int(screen.width), int(screen.height));
        QImage picture = beamCanvas({screen.width, screen.height});
        QPainter p(&picture);
        const auto frame = [&](int i) {
            beamMoment(p, QPointF((i % 2) * screen.width / 2, (i / 2) * screen.height / 2), 0.5,
                       [&](QPainter& q) { view.paintLanding(q); });
        };
        view.setTransition({});
        model.setStage(BeamLandingModel::Stage::flash);
        model.setBurst();
        loop.advance(beamSeconds(0.12));
        frame(0);
        view.setTransition({0, KeyframeTrack::Curve::linear, Spring{0.72, 0.8, 0}});
        model.setStage(BeamLandingModel::Stage::arrived);
        loop.advance(beamSeconds(0.14));
        frame(1);
        loop.advance(beamSeconds(0.55));
        frame(2);
        view.setTransition({0.9, KeyframeTrack::Curve::easeInOut, std::nullopt});
        model.setGlint();
        loop.advance(beamSeconds(0.45));
        frame(3);
        p.end();
        write(picture, "beam-landing-sequence");
    }

    // The landing view of a link from a phone that was not near, settled with its caption.
    {
        BeamLandingModel model(link, from, QImage(), QImage(), screen, true);
        BeamLandingView view(loop, model);
        view.resize(int(screen.width), int(screen.height));
        view.setTransition({});
        model.setStage(BeamLandingModel::Stage::flash);
        loop.advance(beamSeconds(0.14));
        view.setTransition({0, KeyframeTrack::Curve::linear, Spring{0.62, 0.74, 0}});
        model.setStage(BeamLandingModel::Stage::arrived);
        loop.advance(beamSeconds(1.4));
        QImage picture = beamCanvas({screen.width, screen.height});
        QPainter p(&picture);
        beamMoment(p, {0, 0}, 1, [&](QPainter& q) { view.paintLanding(q); });
        p.end();
        // The caption lands over the desktop's texts: each it covers in part it is to hide.
        QImage scratch = beamCanvas({screen.width, screen.height});
        QPainter q(&scratch);
        for (const DesktopText& text : beamDesktop(q, QSizeF(screen.width, screen.height)))
            TextFit::paintedUnder("panels-beam-landing", text.text, text.box, view.captionPlate(), BeamLandingView::captionShade);
        q.end();
        write(picture, "beam-landing");
    }

    // The burst alone through the bottom edge, as it plays: the flash, the rings spreading past
    // the corners, the last light along the edge.
    {
        const BeamBurst burst(screen, BeamItem::Side::bottom, false);
        QImage picture = beamCanvas({screen.width, screen.height});
        QPainter p(&picture);
        const double moments[] = {0.08, 0.3, 0.6, 1.0};
        for (int i = 0; i < 4; ++i)
            beamMoment(p, QPointF((i % 2) * screen.width / 2, (i / 2) * screen.height / 2), 0.5,
                       [&](QPainter& q) { burst.paint(q, moments[i]); });
        p.end();
        write(picture, "beam-burst");
    }

    // The dock holding the landed photo, its hint still showing.
    {
        BeamDock dock(loop, {[](const std::filesystem::path&) {}, [] { return false; }, nullptr});
        const BeamLandingModel landed(image, from, shownPhoto, thumb, screen, false);
        const Rect frame = BeamDock::frame(landed.cardSize(), Rect{0, 0, screen.width, screen.height});
        dock.show("/tmp/sample-photo.png", shownPhoto, frame, 14);
        QWidget* panel = dock.panel();
        const QSizeF size = panel ? QSizeF(panel->size()) : QSizeF(1, 1);
        QImage picture = beamCanvas(size + QSizeF(40, 40));
        if (panel) {
            QPainter p(&picture);
            beamWallpaper(p, size + QSizeF(40, 40));
            p.end();
            panel->render(&picture, QPoint(20, 20), QRegion(), QWidget::DrawChildren);
        }
        dock.dismiss(false);
        loop.runPending();
        write(picture, "beam-dock");
    }

    // The ready glow on the right edge as the phone nears, side by side: on its way, the pill
    // asking to bring it here; close, the line grown long and the pill asking to touch now.
    {
        QImage picture = beamCanvas({2 * screen.width, screen.height});
        QPainter p(&picture);
        const double closeness[] = {0.5, 0.95};
        for (int i = 0; i < 2; ++i) {
            BeamReadyModel model(screen, BeamItem::Side::right);
            model.setCloseness(closeness[i]);
            BeamReadyView view(loop, model);
            view.resize(int(screen.width), int(screen.height));
            loop.advance(beamSeconds(0.6));
            beamMoment(p, QPointF(i * screen.width, 0), 1, [&](QPainter& q) { view.paintReady(q); });
        }
        p.end();
        write(picture, "beam-ready");
    }

    // The card faces: a photo, a link, a video link, a text and a right-to-left text.
    {
        const std::vector<BeamItem> items{image, link, video, text, rtl};
        std::vector<std::unique_ptr<BeamLandingModel>> models;
        for (const BeamItem& item : items)
            models.push_back(std::make_unique<BeamLandingModel>(
                item, from, item.kind == BeamItem::Kind::image ? shownPhoto : QImage(), QImage(), screen, false));
        double width = 24;
        for (const auto& model : models)
            width += model->cardSize().width * 0.6 + 24;
        double height = 0;
        for (const auto& model : models)
            height = std::max(height, model->cardSize().height * 0.6);
        QImage picture = beamCanvas({width, height + 48});
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        beamWallpaper(p, QSizeF(width, height + 48));
        double x = 24;
        for (const auto& model : models) {
            const Size card = model->cardSize();
            p.save();
            p.translate(x, 24 + (height - card.height * 0.6) / 2);
            p.scale(0.6, 0.6);
            BeamCardFace::paint(p, QRectF(0, 0, card.width, card.height), *model);
            p.restore();
            x += card.width * 0.6 + 24;
        }
        p.end();
        write(picture, "beam-card-faces");
    }
    return ok;
}

} // namespace pelmora
