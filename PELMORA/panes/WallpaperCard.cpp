// SPDX-License-Identifier: MIT
#include "panes/WallpaperCard.h"

#include "host/DefaultsStore.h"
#include "host/LogindSleepWatch.h"
#include "host/Paths.h"
#include "host/SessionPresence.h"
#include "panel/AppModel.h"
#include "panel/PanelBackdrop.h"
#include "panel/PanelDumps.h"
#include "panel/Suite.h"
#include "platform/kit/PictureFile.h"
#include "tools/DesktopWallpaper.h"
#include "tools/LiveWallpaper.h"
#include "tools/SakuraArt.h"
#include "tools/SakuraScene.h"
#include "tools/SceneRenderer.h"
#include "updates/WhatsNew.h"

#include "platform/kit/CardTitle.h"
#include "platform/kit/Environment.h"
#include "platform/kit/GlassSegmented.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"
#include "platform/kit/ToggleRow.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace pelmora {

namespace {

constexpr double kPictureHeight = 88;

QLabel* label(const std::string& text, const QFont& font, const QColor& colour, bool wrap) {
    auto* l = new QLabel(QString::fromStdString(text));
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    l->setWordWrap(wrap);
    return l;
}

QWidget* below(QWidget* inner, int bottom) {
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, bottom);
    l->setSpacing(0);
    l->addWidget(inner);
    return box;
}

QWidget* caption(const std::string& text) {
    return below(label(text, KitFont::system(11, KitFont::Semibold), Palette::tertiary(), false), 6);
}

QSize tileSize() {
    return {150, int(std::ceil(kPictureHeight + 6 + lineHeight(KitFont::system(12, KitFont::Medium))))};
}

void drawTitle(QPainter& p, const QRectF& box, const std::string& title, const QColor& colour) {
    const QFont font = KitFont::system(12, KitFont::Medium);
    p.setFont(font);
    p.setPen(colour);
    const QRectF line(box.left(), box.top() + kPictureHeight + 6, box.width(), lineHeight(font));
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, elideText(QString::fromStdString(title), font, line.width()));
}

} // namespace

// --- WallpaperTile

WallpaperTile::WallpaperTile(std::string title, std::optional<QImage> image, bool selected,
                             std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_image(std::move(image)), m_selected(selected),
      m_action(std::move(action)) {
    setAccessibleName(QString::fromStdString(m_title));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(10);
    setFixedHeight(tileSize().height());
}

QSize WallpaperTile::sizeHint() const { return tileSize(); }

void WallpaperTile::click() {
    if (m_action)
        m_action();
}

void WallpaperTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    const QRectF picture(box.left(), box.top(), box.width(), kPictureHeight);
    p.save();
    p.translate(picture.center());
    p.scale(scale(), scale());
    p.translate(-picture.center());
    QPainterPath shape;
    shape.addRoundedRect(picture, 12, 12);
    p.save();
    p.setClipPath(shape);
    if (m_image && !m_image->isNull()) {
        // Fill, keeping the aspect ratio: the middle of the picture.
        const QSizeF size = QSizeF(m_image->size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(picture.center() - QPointF(size.width() / 2, size.height() / 2), size), *m_image);
    } else {
        p.fillPath(shape, Palette::white(0.06));
    }
    p.restore();
    if (m_selected) {
        const double size = 17;
        const QPointF centre(picture.right() - 6 - size / 2, picture.top() + 6 + size / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::onLight());
        p.drawEllipse(centre, size / 2 - 1, size / 2 - 1);
        p.setBrush(Palette::accent());
        p.drawEllipse(centre, size / 2 - 2.5, size / 2 - 2.5);
        Symbols::paint(p, "checkmark", centre, size * 0.5, Palette::onLight());
    }
    const double line = m_selected ? 2 : 1;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_selected ? Palette::accent() : Palette::white(m_hover ? 0.28 : 0.1), line));
    p.drawRoundedRect(picture.adjusted(line / 2, line / 2, -line / 2, -line / 2), 12 - line / 2, 12 - line / 2);
    p.restore();
    drawTitle(p, box, m_title, m_selected ? Palette::ink() : Palette::secondary());
}

void WallpaperTile::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void WallpaperTile::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void WallpaperTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

// --- WallpaperAddTile

WallpaperAddTile::WallpaperAddTile(std::string title, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_action(std::move(action)) {
    setObjectName(QStringLiteral("add"));
    setAccessibleName(QString::fromStdString(m_title));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(10);
    setFixedHeight(tileSize().height());
}

QSize WallpaperAddTile::sizeHint() const { return tileSize(); }

void WallpaperAddTile::click() {
    if (m_action)
        m_action();
}

void WallpaperAddTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QRectF picture = QRectF(box.left(), box.top(), box.width(), kPictureHeight).adjusted(0.6, 0.6, -0.6, -0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(m_hover ? 0.06 : 0.03));
    p.drawRoundedRect(picture, 12, 12);
    QPen dashed(Palette::white(m_hover ? 0.42 : 0.2), 1.2);
    dashed.setDashPattern({5 / 1.2, 4 / 1.2});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(picture, 12, 12);
    Symbols::paint(p, "plus", picture.center(), 20, Palette::accent());
    drawTitle(p, box, m_title, Palette::secondary());
}

void WallpaperAddTile::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void WallpaperAddTile::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void WallpaperAddTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

// --- WallpaperCard

WallpaperCard::WallpaperCard(AppModel& model, LiveWallpaper& wallpaper, QWidget* parent)
    : ModelCard(parent), m_model(model), m_wallpaper(wallpaper) {
    setObjectName(QStringLiteral("wallpaper"));
    m_observer = wallpaper.observe([this] { schedule(); });
    m_languageObserver = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::language)
            schedule();
    });
    refresh();
}

WallpaperCard::~WallpaperCard() {
    m_wallpaper.unobserve(m_observer);
    m_model.unobserve(m_languageObserver);
}

void WallpaperCard::build(QVBoxLayout* column) {
    LiveWallpaper* wallpaper = &m_wallpaper;
    column->addWidget(below(new CardTitle(std::string(m_model.text(Copy::wallpaper))), 4));
    column->addWidget(below(label(std::string(m_model.text(Copy::wallpaperDetail)), KitFont::system(11.5),
                                  Palette::secondary(), true),
                            12));
    column->addWidget(caption(std::string(m_model.text(Copy::wpScene))));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 14);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    m_tiles.clear();
    int index = 0;
    for (WallpaperLandscape landscape : kAllWallpaperLandscapes) {
        if (landscape == WallpaperLandscape::custom && wallpaper->customPath().empty())
            continue;
        const std::string source = landscape == WallpaperLandscape::custom
                                       ? wallpaper->customPath()
                                       : LandscapeArt::of(landscape, WallpaperPlacement::desktop, {}).resource;
        auto* tile = new WallpaperTile(std::string(m_model.text(copyKey(landscape))), SakuraArt::thumbnail(source),
                                       landscape == wallpaper->landscape(),
                                       [wallpaper, landscape] { wallpaper->setLandscape(landscape); });
        tile->setObjectName(QString::fromStdString(std::string(rawValue(landscape))));
        grid->addWidget(tile, index / 2, index % 2);
        m_tiles.push_back(tile);
        ++index;
    }
    m_add = new WallpaperAddTile(std::string(m_model.text(Copy::wpAdd)), [wallpaper] { wallpaper->chooseCustomImage(); });
    grid->addWidget(m_add, index / 2, index % 2);
    column->addLayout(grid);
    column->addWidget(caption(std::string(m_model.text(Copy::wpWhere))));
    std::vector<SegmentItem> items;
    for (WallpaperTarget target : kAllWallpaperTargets)
        items.push_back({std::string(rawValue(target)), std::string(m_model.text(copyKey(target)))});
    m_targets = new GlassSegmented(std::move(items), std::string(rawValue(wallpaper->target())),
                                   [wallpaper](const std::string& value) {
                                       if (auto target = targetFromRaw(value))
                                           wallpaper->setTarget(*target);
                                   });
    m_targets->setObjectName(QStringLiteral("targets"));
    column->addWidget(below(m_targets, 8));
    column->addWidget(new Hairline(42));
    m_glow = new ToggleRow(m_model.loop(), "cursorarrow.rays", Palette::accent(),
                           std::string(m_model.text(Copy::wallpaperGlow)), wallpaper->glow(),
                           [wallpaper] { wallpaper->setGlow(!wallpaper->glow()); },
                           std::string(m_model.text(Copy::wallpaperGlowDetail)));
    m_glow->setObjectName(QStringLiteral("glow"));
    column->addWidget(m_glow);
}

// --- the feature

namespace {

// One picture file: any type the image reader knows, or any file at all.
std::optional<std::filesystem::path> askForPicture() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    if (auto* window = QApplication::activeWindow())
        window->activateWindow();
    const QString file = QFileDialog::getOpenFileName(
        nullptr, QString(), QString(),
        QStringLiteral("Images (%1);;All files (*)").arg(patterns.join(QLatin1Char(' '))));
    if (file.isEmpty())
        return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

AppModel* hubAppModel() {
    auto* suite = dynamic_cast<Suite*>(FeatureHub::shared());
    return suite ? suite->app() : nullptr;
}

std::unique_ptr<LiveWallpaper> makeShared() {
    // Not before the panel's model exists: it holds the settings the model reads.
    AppModel* app = hubAppModel();
    if (!app)
        return nullptr;
    // The pictures never change the person's settings and draw on no desktop.
    static MemoryDefaults pictureDefaults;
    const bool pictures = app->preview();
    LiveWallpaper::Hosts hosts{pictures ? static_cast<DefaultsStore&>(pictureDefaults) : app->defaults(),
                               Paths::fromEnvironment().applicationSupport / "Wallpapers", WhatsNew::updatedThisLaunch(),
                               nullptr, askForPicture};
    if (!pictures)
        hosts.desktop = std::make_unique<DesktopWallpaper>(std::make_unique<LogindSleepWatch>(),
                                                           std::make_unique<LinuxSessionPresence>());
    return std::make_unique<LiveWallpaper>(std::move(hosts));
}

// A picture of one's own for the card's picture: a dusk gradient with a moon.
std::filesystem::path samplePicture(const QTemporaryDir& folder) {
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 360);
    sky.setColorAt(0, QColor(40, 52, 110));
    sky.setColorAt(1, QColor(230, 140, 120));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 240, 220));
    p.drawEllipse(QPointF(470, 110), 40, 40);
    p.setBrush(QColor(30, 30, 50));
    p.drawRect(0, 290, 640, 70);
    p.end();
    const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "evening.png";
    writePicture(image, file);
    return file;
}

// Lays widgets out at their width and gives them the height their wrapped texts need.
void settle(QWidget& widget, int width) {
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.setFixedWidth(width);
    widget.show();
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents();
        widget.layout()->activate();
        widget.setFixedHeight(std::max(widget.heightForWidth(width), widget.layout()->totalMinimumSize().height()));
    }
    QCoreApplication::processEvents();
}

bool save(const QImage& picture, const std::filesystem::path& file) {
    if (writePicture(picture, file))
        return true;
    std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
    return false;
}

} // namespace

bool WallpaperFeature::dump(AppModel& model, const std::filesystem::path& folder) {
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return false;
    MemoryDefaults defaults;
    LiveWallpaper::Hosts hosts{defaults, std::filesystem::path(scratch.path().toStdString()) / "Wallpapers", false,
                               nullptr, nullptr};
    LiveWallpaper wallpaper(std::move(hosts));
    const int width = int(Metrics::panelWidth - 2 * Metrics::gutter);
    constexpr int kGap = 12;
    const Language before = model.language();

    // Each language a column: first as a new installation has it, then with a picture of one's own
    // chosen, shown on the desktop and the pointer's glow off. Each card is drawn as soon as it is
    // laid out, since it follows the model and the language.
    struct Drawn {
        QImage image;
        int height;
    };
    std::vector<std::vector<Drawn>> columns(kAllLanguages.size());
    const std::filesystem::path own = samplePicture(scratch);
    for (int state = 0; state < 2; ++state) {
        if (state == 1) {
            wallpaper.adopt(own);
            wallpaper.setTarget(WallpaperTarget::both);
            wallpaper.setGlow(false);
        }
        for (std::size_t i = 0; i < kAllLanguages.size(); ++i) {
            model.setLanguage(kAllLanguages[i]);
            WallpaperCard card(model, wallpaper);
            settle(card, width);
            QImage image(QSize(width, card.height()) * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            card.render(&image, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
            columns[i].push_back({image, card.height()});
        }
    }
    model.setLanguage(before);
    int height = 0;
    for (const auto& column : columns) {
        int h = kGap;
        for (const Drawn& card : column)
            h += card.height + kGap;
        height = std::max(height, h);
    }
    const QSize size(int(columns.size()) * (width + kGap) + kGap, height);
    QImage picture(size * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        PanelBackdrop::paint(p, QRectF(QPointF(0, 0), QSizeF(size)), false);
        int x = kGap;
        for (const auto& column : columns) {
            int y = kGap;
            for (const Drawn& card : column) {
                p.drawImage(QPoint(x, y), card.image);
                y += card.height + kGap;
            }
            x += width + kGap;
        }
    }
    bool ok = save(picture, folder / "panels-wallpaper.png");

    // The scene behind the settings tab: a few seconds of frames with the pointer over the tree,
    // the panel's body lighter over it and the cards darkened. The panel is as tall as the card
    // needs below the tab's header, so the picture shows it whole.
    QWidget column;
    Environment::setWallpaperBehind(&column, true);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    wallpaper.setLandscape(WallpaperLandscape::bonsai);
    wallpaper.setTarget(WallpaperTarget::app);
    wallpaper.setGlow(true);
    layout->addWidget(new WallpaperCard(model, wallpaper));
    settle(column, width);
    const QPoint at(int(Metrics::gutter), 72);
    const QSizeF panel(Metrics::panelWidth,
                       std::max(double(Metrics::panelHeight), double(at.y() + column.height()) + Metrics::gutter));
    SakuraScene scene({panel.width(), panel.height()}, WallpaperPlacement::panel, WallpaperLandscape::bonsai, 20);
    scene.build();
    double t = 0;
    for (int frame = 0; frame < 240; ++frame, t += 1.0 / 60)
        scene.update(t, Point{120 + frame * 0.6, 430});
    QImage behind(QSize(int(panel.width()), int(panel.height())) * 2, QImage::Format_ARGB32_Premultiplied);
    behind.setDevicePixelRatio(2);
    behind.fill(Qt::transparent);
    {
        QPainter p(&behind);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), panel), Metrics::panelRadius, Metrics::panelRadius);
        p.setClipPath(clip);
        paintScene(p, scene, panel);
        p.setClipping(false);
        PanelBackdrop::paint(p, QRectF(QPointF(0, 0), panel), true);
    }
    column.render(&behind, at, QRegion(), QWidget::DrawChildren);
    // The card's texts read against the painting as drawn through it.
    QImage drawn = behind.copy(QRect(at * 2, column.size() * 2));
    drawn.setDevicePixelRatio(2);
    // What of the card falls within the picture: a row crossing its edge is cut there.
    TextFit::check(&column, "panels-wallpaper-scene", drawn, QColor(23, 24, 29),
                   QRect(QPoint(0, 0), QSize(int(panel.width()), int(panel.height())) - QSize(at.x(), at.y())));
    return save(behind, folder / "panels-wallpaper-scene.png") && ok;
}

void WallpaperFeature::install() {
    LiveWallpaper::setMaker(makeShared);
    SettingsPane::setWallpaperCard([](AppModel& model) -> QWidget* {
        // The pictures' model draws the settings tab before the feature pictures are written.
        if (model.preview()) {
            AppModel* picturesModel = &model;
            PanelDumps::add("wallpaper", [picturesModel](const std::filesystem::path& folder) {
                return dump(*picturesModel, folder);
            });
        }
        LiveWallpaper* wallpaper = LiveWallpaper::shared();
        return wallpaper ? new WallpaperCard(model, *wallpaper) : nullptr;
    });
}

} // namespace pelmora
