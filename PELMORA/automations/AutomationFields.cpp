// SPDX-License-Identifier: MIT
#include "automations/AutomationFields.h"

#include "automations/AutomationEngine.h"
#include "automations/AutomationsPhrases.h"

#include "actions/ActionEngine.h"
#include "agents/AgentKind.h"
#include "host/DesktopEntries.h"
#include "platform/PlatformHosts.h"
#include "platform/Shell.h"
#include "platform/kit/FineSlider.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSegmented.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"
#include "spine/FeatureGroup.h"
#include "spine/Say.h"

#include <QApplication>
#include <QCollator>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace pelmora {

namespace {

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

void roundedFill(QPainter& p, const QRectF& r, double radius, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(r, radius, radius);
}

QString twoDigits(std::int64_t n) { return QString::asprintf("%02lld", static_cast<long long>(n)); }

std::filesystem::path homeOf(const FieldHosts& hosts) {
    if (!hosts.home.empty())
        return hosts.home;
    const char* home = std::getenv("HOME");
    return home ? std::filesystem::path(home) : std::filesystem::path();
}

QAction* addEntry(QMenu& menu, const QString& title, const std::string& id, std::function<void()> action,
                  std::string_view symbol = {}) {
    QAction* entry = menu.addAction(title);
    entry->setData(qs(id));
    if (!symbol.empty())
        entry->setIcon(QIcon(QPixmap::fromImage(Symbols::image(symbol, 13, Palette::ink(), 2))));
    QObject::connect(entry, &QAction::triggered, &menu, [action = std::move(action)] { action(); });
    return entry;
}

// A menu button drawn as one symbol on a 34-point rounded square.
class IconMenu : public MenuButton {
public:
    IconMenu(std::string symbol, std::function<void(QMenu&)> fill, QWidget* parent = nullptr)
        : MenuButton(std::move(fill), parent), m_symbol(std::move(symbol)) {
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        roundedFill(p, QRectF(rect()), 11, Palette::white(0.07));
        Symbols::paint(p, m_symbol, QRectF(rect()).center(), 12, Palette::ink());
    }

private:
    std::string m_symbol;
};

// A menu button showing two digits, for the time field.
class DigitsMenu : public MenuButton {
public:
    DigitsMenu(std::function<QString()> text, std::function<void(QMenu&)> fill, QWidget* parent = nullptr)
        : MenuButton(std::move(fill), parent), m_text(std::move(text)) {
        setFixedSize(38, 30);
    }
    QString text() const { return m_text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        roundedFill(p, QRectF(rect()), 9, Palette::white(0.08));
        QFont font = KitFont::rounded(14, KitFont::Semibold);
        p.setFont(font);
        p.setPen(Palette::ink());
        p.drawText(rect(), Qt::AlignCenter, m_text());
    }

private:
    std::function<QString()> m_text;
};

// A day of the weekday field: its two letters on a capsule.
class DayButton : public QAbstractButton {
public:
    DayButton(std::function<bool()> selected, QWidget* parent) : QAbstractButton(parent), m_selected(std::move(selected)) {
        setFixedHeight(26);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    bool selected() const { return m_selected(); }
    QSize sizeHint() const override { return {30, 26}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = m_selected();
        roundedFill(p, QRectF(rect()), height() / 2.0, on ? Palette::accent() : Palette::white(0.07));
        p.setFont(KitFont::system(11, KitFont::Semibold));
        p.setPen(on ? Palette::onLight() : Palette::secondary());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    std::function<bool()> m_selected;
};

QVBoxLayout* column(QWidget* owner) {
    auto* c = new QVBoxLayout(owner);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(10);
    return c;
}

} // namespace

// --- hosts

FieldHosts FieldHosts::desktop(RunLoop& loop, std::function<void(const std::string&)> playSound,
                               std::filesystem::path shortcutsProgram) {
    FieldHosts hosts;
    hosts.loop = &loop;
    hosts.applications = [] {
        auto workspace = platformHosts().workspace;
        return workspace ? workspace->runningApplications() : std::vector<ostrel::Workspace::Application>{};
    };
    for (const auto& dir : DesktopEntries::dataDirsFromEnvironment())
        hosts.applicationFolders.push_back(dir / "applications");
    hosts.chooseFolder = [](const std::filesystem::path& start) -> std::optional<std::filesystem::path> {
        QApplication::setActiveWindow(QApplication::activeWindow());
        const QString chosen = QFileDialog::getExistingDirectory(nullptr, qs(AutomationsPhrases::chooseFolder.text()),
                                                                 QString::fromStdString(start.string()));
        if (chosen.isEmpty())
            return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
    hosts.chooseDesktopEntry = [folders = hosts.applicationFolders]() -> std::optional<std::filesystem::path> {
        QString start;
        for (const auto& folder : folders) {
            std::error_code error;
            if (std::filesystem::is_directory(folder, error)) {
                start = QString::fromStdString(folder.string());
                break;
            }
        }
        const QString chosen = QFileDialog::getOpenFileName(nullptr, qs(AutomationsPhrases::chooseApp.text()), start,
                                                            QStringLiteral("*.desktop"));
        if (chosen.isEmpty())
            return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
    hosts.playSound = std::move(playSound);
    if (!shortcutsProgram.empty())
        hosts.listShortcuts = [program = shortcutsProgram.string()]() -> std::optional<std::string> {
            auto output = Shell::run(program, {"list"}, 10);
            if (!output)
                return std::nullopt;
            return output->text;
        };
    return hosts;
}

// --- menus and buttons

MenuButton::MenuButton(std::function<void(QMenu&)> fill, QWidget* parent) : QAbstractButton(parent), m_fill(std::move(fill)) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

QMenu* MenuButton::menu() {
    // A child of the button: it goes with the button, also while it is open.
    if (!m_menu)
        m_menu = new QMenu(this);
    m_menu->clear();
    if (m_fill)
        m_fill(*m_menu);
    return m_menu;
}

QAction* MenuButton::entry(const QString& text) {
    for (QAction* action : menu()->actions())
        if (!action->isSeparator() && action->text() == text)
            return action;
    return nullptr;
}

void MenuButton::open() { menu()->popup(mapToGlobal(QPoint(0, height()))); }

KindMenu::KindMenu(std::string title, std::string symbol, std::function<void(QMenu&)> items, QWidget* parent)
    : MenuButton(std::move(items), parent), m_title(std::move(title)), m_symbol(std::move(symbol)) {
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(qs(m_title));
}

void KindMenu::setLook(std::string title, std::string symbol) {
    m_title = std::move(title);
    m_symbol = std::move(symbol);
    setAccessibleName(qs(m_title));
    updateGeometry();
    update();
}

QSize KindMenu::sizeHint() const {
    return {int(12 + 16 + 8 + textWidth(qs(m_title), KitFont::system(13, KitFont::Semibold)) + 6 + 8 + 9 + 12), 34};
}

void KindMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    roundedFill(p, r, 11, Palette::white(0.07));
    const double mid = r.height() / 2;
    Symbols::paint(p, m_symbol, QPointF(12 + 8, mid), 12, Palette::accent());
    const double chevron = r.width() - 12 - 4.5;
    Symbols::paint(p, "chevron.up.chevron.down", QPointF(chevron, mid), 9, Palette::tertiary());
    const QFont font = KitFont::system(13, KitFont::Semibold);
    p.setFont(font);
    p.setPen(Palette::ink());
    const double x = 12 + 16 + 8;
    const double room = std::max(0.0, chevron - 4.5 - 6 - x);
    p.drawText(QRectF(x, 0, room, r.height()), Qt::AlignVCenter | Qt::AlignLeft, elideText(qs(m_title), font, room));
}

AddMenu::AddMenu(std::string title, std::function<void(QMenu&)> items, QWidget* parent)
    : MenuButton(std::move(items), parent), m_title(std::move(title)) {
    setAccessibleName(qs(m_title));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AddMenu::sizeHint() const {
    return {int(std::ceil(10 + 5 + textWidth(qs(m_title), KitFont::system(12, KitFont::Semibold)))) + 2, 22};
}

void AddMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    Symbols::paint(p, "plus", QPointF(5, mid), 10, Palette::accent());
    p.setFont(KitFont::system(12, KitFont::Semibold));
    p.setPen(Palette::accent());
    p.drawText(QRectF(15, 0, width() - 15, height()), Qt::AlignVCenter | Qt::AlignLeft, qs(m_title));
}

RowButton::RowButton(std::string symbol, bool enabled, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)) {
    setFixedSize(20, 20);
    setEnabled(enabled);
    setAccessibleName(qs(m_symbol));
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void RowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(0.08));
    p.drawEllipse(QRectF(rect()));
    Symbols::paint(p, m_symbol, QRectF(rect()).center(), 9, Palette::secondary());
}

RowButton* MoveButton::make(std::string symbol, bool enabled, std::function<void()> action) {
    return new RowButton(std::move(symbol), enabled, std::move(action));
}

RowButton* RemoveButton::make(std::function<void()> action) { return new RowButton("xmark", true, std::move(action)); }

// --- DeviceField

DeviceField::DeviceField(Binding<std::string> text, std::string prompt, const FieldHosts& hosts, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_field = new GlassField(std::move(prompt), m_text.get(), [this](const std::string& typed) { m_text.set(typed); });
    row->addWidget(m_field, 1);
    const FieldHosts* sources = &hosts;
    m_list = new IconMenu("list.bullet", [this, sources](QMenu& menu) {
        if (!sources->outputs)
            return;
        for (const std::string& name : sources->outputs())
            addEntry(menu, qs(name), name, [this, name] {
                m_text.set(name);
                m_field->setText(name);
            });
    });
    row->addWidget(m_list);
}

// --- FolderField

FolderField::FolderField(Binding<std::string> path, const FieldHosts& hosts, QWidget* parent)
    : QAbstractButton(parent), m_path(std::move(path)), m_hosts(hosts) {
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { choose(); });
}

std::string FolderField::abbreviate(const std::filesystem::path& path, const std::filesystem::path& home) {
    const std::string full = path.lexically_normal().string();
    std::string base = home.lexically_normal().string();
    while (base.size() > 1 && base.ends_with('/'))
        base.pop_back();
    if (base.empty() || base == "/")
        return full;
    if (full == base)
        return "~";
    if (full.starts_with(base + "/"))
        return "~" + full.substr(base.size());
    return full;
}

QString FolderField::shown() const {
    const std::string path = m_path.get();
    if (path.empty())
        return qs(AutomationsPhrases::chooseFolder.text());
    return qs(abbreviate(AutomationEngine::expand(path), homeOf(m_hosts)));
}

void FolderField::choose() {
    if (!m_hosts.chooseFolder)
        return;
    const std::string path = m_path.get();
    const auto chosen = m_hosts.chooseFolder(path.empty() ? std::filesystem::path() : std::filesystem::path(AutomationEngine::expand(path)));
    if (!chosen || chosen->empty())
        return;
    m_path.set(abbreviate(*chosen, homeOf(m_hosts)));
    update();
}

QSize FolderField::sizeHint() const { return {220, 34}; }

void FolderField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    roundedFill(p, r, 11, Palette::black(0.28));
    const double mid = r.height() / 2;
    Symbols::paint(p, "folder.fill", QPointF(12 + 7, mid), 12, Palette::accent());
    const QFont changeFont = KitFont::system(11, KitFont::Semibold);
    const QString change = qs(AutomationsPhrases::change.text());
    const double changeWidth = textWidth(change, changeFont);
    p.setFont(changeFont);
    p.setPen(Palette::accent());
    p.drawText(QRectF(r.width() - 12 - changeWidth, 0, changeWidth + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, change);
    const QFont font = KitFont::system(12.5, KitFont::Medium);
    const double x = 12 + 14 + 8;
    const double room = std::max(0.0, r.width() - 12 - changeWidth - 4 - x);
    p.setFont(font);
    p.setPen(Palette::ink());
    p.drawText(QRectF(x, 0, room, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font).elidedText(shown(), Qt::ElideMiddle, room));
}

// --- AppField

std::vector<AppField::App> AppField::running(const std::vector<ostrel::Workspace::Application>& apps, const std::string& ownId) {
    std::vector<App> out;
    for (const auto& app : apps) {
        if (!app.regular || !app.bundleID || app.bundleID->empty() || *app.bundleID == ownId)
            continue;
        out.push_back({app.name && !app.name->empty() ? *app.name : *app.bundleID, *app.bundleID});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(out.begin(), out.end(), [&collator](const App& a, const App& b) {
        return collator.compare(qs(a.name), qs(b.name)) < 0;
    });
    return out;
}

std::optional<AppField::App> AppField::readEntry(const std::filesystem::path& file, const std::vector<std::filesystem::path>& folders) {
    if (file.extension() != ".desktop")
        return std::nullopt;
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = in.read(1 << 20);
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(bytes);
    if (decode.hasError())
        return std::nullopt;
    bool inEntry = false;
    bool application = false;
    bool hidden = false;
    QString name;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const auto equals = line.indexOf(u'=');
        if (!inEntry || equals <= 0 || line.startsWith(u'#'))
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Type"))
            application = value == QStringLiteral("Application");
        else if (key == QStringLiteral("Hidden"))
            hidden = value == QStringLiteral("true");
        else if (key == QStringLiteral("Name") && name.isEmpty())
            name = value;
    }
    if (!application || hidden || name.isEmpty())
        return std::nullopt;
    // The id a launcher gives the entry: its place below an applications folder.
    std::string id = file.stem().string();
    const std::filesystem::path normal = file.lexically_normal();
    for (const auto& folder : folders) {
        const std::filesystem::path relative = normal.lexically_relative(folder.lexically_normal());
        if (relative.empty() || *relative.begin() == "..")
            continue;
        std::string joined = relative.string();
        joined.resize(joined.size() - std::string(".desktop").size());
        std::replace(joined.begin(), joined.end(), '/', '-');
        id = joined;
        break;
    }
    return App{name.toStdString(), id};
}

AppField::AppField(Binding<std::string> id, Binding<std::string> label, const FieldHosts& hosts, QWidget* parent)
    : KindMenu(!label.get().empty() ? label.get() : !id.get().empty() ? id.get() : std::string(AutomationsPhrases::chooseApp.text()),
               "app", nullptr, parent),
      m_id(std::move(id)), m_label(std::move(label)), m_hosts(hosts) {
    // The menu reads the applications afresh each time it opens.
    setFill([this](QMenu& menu) { fill(menu); });
}

void AppField::fill(QMenu& menu) {
    if (m_hosts.applications)
        for (const App& app : running(m_hosts.applications(), m_hosts.ownId))
            addEntry(menu, qs(app.name), app.id, [this, app] { chose(app.id, app.name); });
    menu.addSeparator();
    addEntry(menu, qs(AutomationsPhrases::otherApp.text()), "", [this] { chooseOther(); });
}

void AppField::chose(const std::string& id, const std::string& name) {
    m_id.set(id);
    m_label.set(name);
    setLook(!name.empty() ? name : !id.empty() ? id : std::string(AutomationsPhrases::chooseApp.text()), "app");
}

void AppField::chooseOther() {
    if (!m_hosts.chooseDesktopEntry)
        return;
    const auto file = m_hosts.chooseDesktopEntry();
    if (!file)
        return;
    const auto app = readEntry(*file, m_hosts.applicationFolders);
    if (!app)
        return;
    chose(app->id, app->name);
}

// --- PercentField

std::int64_t PercentField::snap(double position) {
    if (!std::isfinite(position))
        return 0;
    const double clamped = std::clamp(position, 0.0, 100.0);
    return std::int64_t(std::round(clamped / 5.0)) * 5;
}

PercentField::PercentField(Binding<std::int64_t> value, QWidget* parent) : QWidget(parent), m_value(std::move(value)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_slider = new FineSlider(double(std::clamp<std::int64_t>(m_value.get(), 0, 100)), [this](double x) {
        const std::int64_t snapped = snap(x);
        if (snapped != m_value.get())
            m_value.set(snapped);
        m_label->setText(shown());
    }, 0, 100);
    row->addWidget(m_slider, 1);
    QFont font = KitFont::rounded(12.5, KitFont::Semibold);
    m_label = textLabel(shown(), font, Palette::ink());
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setFixedWidth(44);
    row->addWidget(m_label);
}

QString PercentField::shown() const { return qs(Say::percent(double(m_value.get()))); }

// --- FeatureField

FeatureField::FeatureField(Binding<std::string> id, Binding<bool> on, QWidget* parent)
    : QWidget(parent), m_id(std::move(id)), m_on(std::move(on)) {
    auto* c = new QVBoxLayout(this);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(8);
    std::string title(AutomationsPhrases::chooseFeature.text());
    const std::string current = m_id.get();
    if (!current.empty())
        if (const FeatureItem* item = FeatureGroup::item(current))
            title = std::string(item->title.text());
    m_menu = new KindMenu(title, "switch.2", [this](QMenu& menu) {
        for (const FeatureGroup& group : FeatureGroup::all()) {
            menu.addSection(qs(group.title.text()));
            std::vector<const FeatureItem*> items{&group.main};
            for (const FeatureItem& option : group.options)
                items.push_back(&option);
            for (const FeatureItem* item : items) {
                const std::string itemId = item->id;
                const std::string title(item->title.text());
                addEntry(menu, qs(title), itemId, [this, itemId, title] {
                    m_id.set(itemId);
                    m_menu->setLook(title, "switch.2");
                });
            }
        }
    });
    c->addWidget(m_menu);
    m_onOff = new GlassSegmented({{"on", std::string(AutomationsPhrases::on.text())}, {"off", std::string(AutomationsPhrases::off.text())}},
                                 m_on.get() ? "on" : "off", [this](const std::string& value) {
                                     m_on.set(value == "on");
                                     m_onOff->setSelection(value);
                                 });
    c->addWidget(m_onOff);
}

// --- ActionField

namespace {

std::string actionTitle(const ActionDefinition& action, const FieldHosts& hosts) {
    return hosts.actionTitle ? hosts.actionTitle(action) : action.title.text();
}

bool takesFiles(const ActionDefinition& action) {
    return action.accepts.contains(ActionInput::file) || action.accepts.contains(ActionInput::image) ||
           action.accepts.contains(ActionInput::folder);
}

std::pair<std::string, std::string> actionLook(const std::string& id, const FieldHosts& hosts) {
    if (!id.empty())
        if (auto action = ActionRegistry::action(id))
            return {actionTitle(*action, hosts), action->symbol};
    return {std::string(AutomationsPhrases::chooseAction.text()), "wand.and.rays"};
}

} // namespace

ActionField::ActionField(Binding<std::string> id, const FieldHosts& hosts, QWidget* parent)
    : KindMenu(actionLook(id.get(), hosts).first, actionLook(id.get(), hosts).second, nullptr, parent) {
    setFill([this, id, &hosts](QMenu& menu) {
        const auto choose = [this, id, &hosts](const std::string& actionId) {
            id.set(actionId);
            const auto [title, symbol] = actionLook(actionId, hosts);
            setLook(title, symbol);
        };
        menu.addSection(qs(AutomationsPhrases::quickActions.text()));
        for (const ActionDefinition& action : ActionRegistry::suiteActions()) {
            const std::string actionId = action.id;
            addEntry(menu, qs(actionTitle(action, hosts)), actionId, [choose, actionId] { choose(actionId); });
        }
        menu.addSection(qs(AutomationsPhrases::fileActions.text()));
        for (const ActionDefinition& action : ActionRegistry::catalog()) {
            if (!takesFiles(action))
                continue;
            const std::string actionId = action.id;
            addEntry(menu, qs(action.title.text()), actionId, [choose, actionId] { choose(actionId); });
        }
    });
}

// --- SoundField

const std::vector<std::string>& SoundField::sounds() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const AutomationEngine::AlertSound& sound : AutomationEngine::alertSounds())
            out.emplace_back(sound.name);
        return out;
    }();
    return names;
}

SoundField::SoundField(Binding<std::string> name, const FieldHosts& hosts, QWidget* parent)
    : KindMenu(name.get().empty() ? std::string("complete") : name.get(), "speaker.wave.2.fill", nullptr, parent) {
    setFill([this, name, &hosts](QMenu& menu) {
        for (const std::string& sound : sounds())
            addEntry(menu, qs(sound), sound, [this, name, sound, &hosts] {
                name.set(sound);
                setLook(sound, "speaker.wave.2.fill");
                if (hosts.playSound)
                    hosts.playSound(sound);
            });
    });
}

// --- AgentField

namespace {

std::string agentShown(const std::string& kind) {
    for (AgentKind agent : kAllAgentKinds)
        if (rawValue(agent) == kind)
            return std::string(agentTitle(agent));
    return std::string(AutomationsPhrases::anyAgent.text());
}

} // namespace

AgentField::AgentField(Binding<std::string> kind, QWidget* parent) : KindMenu(agentShown(kind.get()), "sparkles", nullptr, parent) {
    setFill([this, kind](QMenu& menu) {
        const auto choose = [this, kind](const std::string& raw) {
            kind.set(raw);
            setLook(agentShown(raw), "sparkles");
        };
        addEntry(menu, qs(AutomationsPhrases::anyAgent.text()), "", [choose] { choose(std::string()); });
        menu.addSeparator();
        for (AgentKind agent : kAllAgentKinds) {
            const std::string raw(rawValue(agent));
            addEntry(menu, qs(agentTitle(agent)), raw, [choose, raw] { choose(raw); });
        }
    });
}

// --- TimeField

TimeField::TimeField(Binding<std::int64_t> minutes, QWidget* parent) : QWidget(parent), m_value(std::move(minutes)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_hours = new DigitsMenu([this] { return hourText(); }, [this](QMenu& menu) {
        for (int h = 0; h < 24; ++h)
            addEntry(menu, twoDigits(h), std::to_string(h), [this, h] {
                const std::int64_t now = m_value.get();
                m_value.set(h * 60 + now % 60);
                update();
                m_hours->update();
                m_minutes->update();
            });
    });
    row->addWidget(m_hours);
    QFont colonFont = KitFont::rounded(14, KitFont::Semibold);
    row->addWidget(textLabel(QStringLiteral(":"), colonFont, Palette::tertiary()));
    m_minutes = new DigitsMenu([this] { return minuteText(); }, [this](QMenu& menu) {
        for (int m = 0; m < 60; m += 5)
            addEntry(menu, twoDigits(m), std::to_string(m), [this, m] {
                const std::int64_t now = m_value.get();
                m_value.set(now / 60 * 60 + m);
                m_hours->update();
                m_minutes->update();
            });
    });
    row->addWidget(m_minutes);
    row->addStretch(1);
}

QString TimeField::hourText() const {
    const std::int64_t m = m_value.get();
    return twoDigits(m / 60 - m / 1440 * 24);
}

QString TimeField::minuteText() const { return twoDigits(m_value.get() % 60); }

// --- WeekdayField

std::vector<std::int64_t> WeekdayField::toggled(std::vector<std::int64_t> days, std::int64_t day) {
    if (std::find(days.begin(), days.end(), day) != days.end()) {
        std::erase(days, day);
        return days;
    }
    days.push_back(day);
    std::sort(days.begin(), days.end());
    return days;
}

WeekdayField::WeekdayField(Binding<std::vector<std::int64_t>> days, QWidget* parent) : QWidget(parent), m_value(std::move(days)) {
    auto* c = column(this);
    auto* rowHolder = new QWidget;
    auto* row = new QHBoxLayout(rowHolder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const auto names = AutomationsPhrases::weekdays();
    for (int d = 1; d <= 7; ++d) {
        auto* button = new DayButton([this, d] {
            const auto days = m_value.get();
            return std::find(days.begin(), days.end(), d) != days.end();
        }, rowHolder);
        button->setText(qs(names[std::size_t(d - 1)]));
        connect(button, &QAbstractButton::clicked, this, [this, d] {
            m_value.set(toggled(m_value.get(), d));
            sync();
        });
        row->addWidget(button, 1);
        m_days.push_back(button);
    }
    c->addWidget(rowHolder);
    m_hint = textLabel(qs(AutomationsPhrases::everyDay.text()), KitFont::system(11), Palette::tertiary());
    c->addWidget(m_hint);
    sync();
}

bool WeekdayField::hintShown() const { return !m_hint->isHidden(); }

void WeekdayField::sync() {
    m_hint->setVisible(m_value.get().empty());
    for (auto* day : m_days)
        day->update();
}

// --- ShortcutField

std::vector<std::string> ShortcutField::names(const std::string& printed) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= printed.size()) {
        const std::size_t end = printed.find('\n', start);
        std::string line = printed.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty())
            out.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

ShortcutField::ShortcutField(Binding<std::string> name, const FieldHosts& hosts, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_hosts(hosts) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_field = new GlassField(std::string(AutomationsPhrases::shortcutPrompt.text()), m_name.get(),
                             [this](const std::string& typed) { m_name.set(typed); });
    row->addWidget(m_field, 1);
    m_list = new IconMenu("square.stack.3d.up", [this](QMenu& menu) {
        if (m_shortcuts.empty()) {
            QAction* none = menu.addAction(qs(AutomationsPhrases::noShortcuts.text()));
            none->setEnabled(false);
        }
        for (const std::string& shortcut : m_shortcuts)
            addEntry(menu, qs(shortcut), shortcut, [this, shortcut] {
                m_name.set(shortcut);
                m_field->setText(shortcut);
            });
    });
    row->addWidget(m_list);
}

void ShortcutField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_hosts.listShortcuts || m_reading)
        return;
    // One read per showing, on a thread of its own; the answer lands here on the main thread, or
    // nowhere when the field is gone by then.
    m_reading = std::make_shared<int>(0);
    QPointer<ShortcutField> self(this);
    std::weak_ptr<int> reading = m_reading;
    std::thread([list = m_hosts.listShortcuts, self, reading] {
        const std::optional<std::string> printed = list();
        std::vector<std::string> found = names(printed.value_or(std::string()));
        QMetaObject::invokeMethod(qApp, [self, reading, found = std::move(found)] {
            if (!self || reading.expired())
                return;
            self->m_shortcuts = found;
            self->m_loaded = true;
            self->m_reading.reset();
        }, Qt::QueuedConnection);
    }).detach();
}

// --- field groups

namespace {

using TK = AutomationTrigger::Kind;
using CK = AutomationCondition::Kind;
using SK = AutomationStep::Kind;

// A binding to one member of a bound value.
template <typename Whole, typename Part> Binding<Part> member(const Binding<Whole>& whole, Part Whole::*field) {
    return {[whole, field] { return whole.get().*field; },
            [whole, field](Part value) {
                Whole copy = whole.get();
                copy.*field = std::move(value);
                whole.set(std::move(copy));
            }};
}

QLabel* warningLine(const std::string& text) {
    auto* l = textLabel(qs(text), KitFont::system(11), Palette::warning());
    l->setWordWrap(true);
    return l;
}

// The wait step's label and its two buttons.
class WaitStepper : public QWidget {
public:
    explicit WaitStepper(Binding<std::int64_t> seconds, QWidget* parent = nullptr) : QWidget(parent), m_seconds(std::move(seconds)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        m_label = textLabel({}, KitFont::system(12.5), Palette::ink());
        m_label->setObjectName(QStringLiteral("waitLabel"));
        row->addWidget(m_label);
        row->addStretch(1);
        auto* down = new RowButton("minus", true, [this] { press(false); });
        down->setObjectName(QStringLiteral("waitDown"));
        auto* up = new RowButton("plus", true, [this] { press(true); });
        up->setObjectName(QStringLiteral("waitUp"));
        row->addWidget(down);
        row->addWidget(up);
        m_label->setText(qs(AutomationsPhrases::seconds(m_seconds.get())));
    }

private:
    void press(bool up) {
        const std::int64_t now = m_seconds.get();
        const std::int64_t next = StepFields::waitStep(now, up);
        if (next != now)
            m_seconds.set(next);
        m_label->setText(qs(AutomationsPhrases::seconds(m_seconds.get())));
    }
    Binding<std::int64_t> m_seconds;
    QLabel* m_label;
};

} // namespace

TriggerFields::TriggerFields(Binding<AutomationTrigger> trigger, const FieldHosts& hosts, QWidget* parent) : QWidget(parent) {
    auto* c = column(this);
    switch (trigger.get().kind) {
    case TK::deviceConnected:
    case TK::deviceDisconnected:
        c->addWidget(new DeviceField(member(trigger, &AutomationTrigger::text), std::string(AutomationsPhrases::anyDevice.text()), hosts));
        break;
    case TK::fileAdded:
        c->addWidget(new FolderField(member(trigger, &AutomationTrigger::text), hosts));
        c->addWidget(new GlassField(std::string(AutomationsPhrases::extensions.text()), trigger.get().extensions,
                                    [set = member(trigger, &AutomationTrigger::extensions)](const std::string& typed) { set.set(typed); }));
        break;
    case TK::appLaunched:
    case TK::appQuit:
        c->addWidget(new AppField(member(trigger, &AutomationTrigger::text), member(trigger, &AutomationTrigger::label), hosts));
        break;
    case TK::agentFinished:
        c->addWidget(new AgentField(member(trigger, &AutomationTrigger::text)));
        break;
    case TK::batteryBelow:
        c->addWidget(new PercentField(member(trigger, &AutomationTrigger::number)));
        break;
    case TK::powerConnected:
    case TK::powerDisconnected:
        break;
    case TK::schedule:
        c->addWidget(new TimeField(member(trigger, &AutomationTrigger::number)));
        c->addWidget(new WeekdayField(member(trigger, &AutomationTrigger::weekdays)));
        break;
    }
    if (c->count() == 0)
        hide();
}

ConditionFields::ConditionFields(Binding<AutomationCondition> condition, const FieldHosts& hosts, QWidget* parent) : QWidget(parent) {
    auto* c = column(this);
    switch (condition.get().kind) {
    case CK::batteryBelow:
    case CK::batteryAbove:
        c->addWidget(new PercentField(member(condition, &AutomationCondition::number)));
        break;
    case CK::onPower:
    case CK::onBattery:
        break;
    case CK::appRunning:
    case CK::appNotRunning:
        c->addWidget(new AppField(member(condition, &AutomationCondition::text), member(condition, &AutomationCondition::label), hosts));
        break;
    case CK::timeBetween: {
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* from = new TimeField(member(condition, &AutomationCondition::number));
        from->setObjectName(QStringLiteral("from"));
        auto* to = new TimeField(member(condition, &AutomationCondition::number2));
        to->setObjectName(QStringLiteral("to"));
        row->addWidget(from);
        row->addWidget(textLabel(QStringLiteral("—"), KitFont::system(13), Palette::tertiary()));
        row->addWidget(to);
        row->addStretch(1);
        c->addWidget(holder);
        break;
    }
    case CK::weekdays:
        c->addWidget(new WeekdayField(member(condition, &AutomationCondition::weekdays)));
        break;
    case CK::outputIs:
        c->addWidget(new DeviceField(member(condition, &AutomationCondition::text), std::string(AutomationsPhrases::deviceName.text()), hosts));
        break;
    }
    if (c->count() == 0)
        hide();
}

std::int64_t StepFields::waitStep(std::int64_t seconds, bool up) {
    const std::int64_t step = seconds < 60 ? 5 : 30;
    return std::clamp<std::int64_t>(up ? seconds + step : seconds - step, 1, 600);
}

StepFields::StepFields(Binding<AutomationStep> step, bool fileTrigger, const FieldHosts& hosts, QWidget* parent) : QWidget(parent) {
    auto* c = column(this);
    const auto text = [&step](std::string prompt) {
        return new GlassField(std::move(prompt), step.get().text,
                              [set = member(step, &AutomationStep::text)](const std::string& typed) { set.set(typed); });
    };
    const auto hint = [&] {
        if (!fileTrigger)
            c->addWidget(warningLine(std::string(AutomationsPhrases::needsFileTrigger.text())));
    };
    switch (step.get().kind) {
    case SK::notice:
        c->addWidget(text(std::string(AutomationsPhrases::noticePrompt.text())));
        break;
    case SK::sound:
        c->addWidget(new SoundField(member(step, &AutomationStep::text), hosts));
        break;
    case SK::setVolume:
        c->addWidget(new PercentField(member(step, &AutomationStep::number)));
        break;
    case SK::switchOutput:
        c->addWidget(new DeviceField(member(step, &AutomationStep::text), std::string(AutomationsPhrases::deviceName.text()), hosts));
        break;
    case SK::muteMics:
    case SK::unmuteMics:
    case SK::shelf:
        break;
    case SK::openApp:
    case SK::quitApp:
        c->addWidget(new AppField(member(step, &AutomationStep::text), member(step, &AutomationStep::label), hosts));
        break;
    case SK::openURL:
        c->addWidget(text("https://\u2026"));
        break;
    case SK::shortcut:
        c->addWidget(new ShortcutField(member(step, &AutomationStep::text), hosts));
        break;
    case SK::feature:
        c->addWidget(new FeatureField(member(step, &AutomationStep::text), member(step, &AutomationStep::flag)));
        break;
    case SK::action:
        c->addWidget(new ActionField(member(step, &AutomationStep::text), hosts));
        break;
    case SK::renameFile: {
        auto* dotted = warningLine(std::string(AutomationsPhrases::leadingDots.text()));
        dotted->setObjectName(QStringLiteral("leadingDots"));
        dotted->setVisible(AutomationEngine::hidesFiles(step.get().text));
        c->addWidget(new GlassField("{date} {name}", step.get().text,
                                    [set = member(step, &AutomationStep::text), dotted](const std::string& typed) {
                                        set.set(typed);
                                        dotted->setVisible(AutomationEngine::hidesFiles(typed));
                                    }));
        c->addWidget(dotted);
        hint();
        break;
    }
    case SK::moveFile:
        c->addWidget(new FolderField(member(step, &AutomationStep::text), hosts));
        hint();
        break;
    case SK::wait:
        c->addWidget(new WaitStepper(member(step, &AutomationStep::number)));
        break;
    }
    if (c->count() == 0)
        hide();
}

} // namespace pelmora
