// SPDX-License-Identifier: MIT
#include "island/ProjectMenu.h"

#include "agents/AgentPhrases.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

namespace pelmora {

namespace {

// A menu item with two fonts: the folder's name and, smaller and grey, where it lies.
class ProjectItem final : public QWidget {
public:
    ProjectItem(QAction* action, QMenu* menu, const QString& name, const QString& parent, bool checked)
        : m_action(action), m_menu(menu), m_checked(checked) {
        setMouseTracking(true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(24, 3, 14, 3);
        row->setSpacing(0);
        auto* title = new QLabel(name, this);
        title->setFont(KitFont::system(13));
        auto* where = new QLabel(QStringLiteral("  ") + parent, this);
        where->setFont(KitFont::system(11));
        where->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(title);
        row->addWidget(where);
        row->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (underMouse())
            p.fillRect(rect(), palette().highlight());
        if (m_checked) {
            p.setFont(KitFont::system(12, KitFont::Semibold));
            p.setPen(palette().text().color());
            p.drawText(QRectF(6, 0, 16, height()), Qt::AlignCenter, QStringLiteral("\u2713"));
        }
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        m_menu->close();
        m_action->trigger();
    }

private:
    QAction* m_action;
    QMenu* m_menu;
    bool m_checked;
};

} // namespace

ProjectMenu& ProjectMenu::shared() {
    static ProjectMenu* menu = new ProjectMenu;
    return *menu;
}

std::string ProjectMenu::shortPath(const std::string& path, const std::string& home) {
    if (!home.empty() && home != "/" && path.starts_with(home) && (path.size() == home.size() || path[home.size()] == '/'))
        return "~" + path.substr(home.size());
    return path;
}

QMenu* ProjectMenu::build(const std::vector<std::filesystem::path>& projects,
                          const std::optional<std::filesystem::path>& current, const std::string& home,
                          std::function<void(const std::filesystem::path&)> pick, std::function<void()> choose) {
    m_actions.clear();
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    for (const auto& folder : projects) {
        const int tag = int(m_actions.size());
        auto* action = new QWidgetAction(menu);
        action->setText(QString::fromStdString(folder.filename().string()));
        action->setData(tag);
        action->setCheckable(true);
        action->setChecked(current && *current == folder);
        const QString tip = QString::fromStdString(shortPath(folder.string(), home));
        action->setToolTip(tip);
        auto* item = new ProjectItem(action, menu, action->text(),
                                     QString::fromStdString(shortPath(folder.parent_path().string(), home)), action->isChecked());
        item->setToolTip(tip);
        action->setDefaultWidget(item);
        QObject::connect(action, &QAction::triggered, this, [this, tag] { run(tag); });
        m_actions.push_back([pick, folder] {
            if (pick)
                pick(folder);
        });
        menu->addAction(action);
    }
    if (!projects.empty())
        menu->addSeparator();
    const int tag = int(m_actions.size());
    QAction* other = menu->addAction(QString::fromStdString(std::string(AgentPhrases::chooseFolder.text())));
    other->setData(tag);
    QObject::connect(other, &QAction::triggered, this, [this, tag] { run(tag); });
    m_actions.push_back(std::move(choose));
    return menu;
}

void ProjectMenu::show(const std::vector<std::filesystem::path>& projects,
                       const std::optional<std::filesystem::path>& current, const std::string& home,
                       std::function<void(const std::filesystem::path&)> pick, std::function<void()> choose) {
    QMenu* menu = build(projects, current, home, std::move(pick), std::move(choose));
    menu->popup(QCursor::pos());
}

void ProjectMenu::run(int tag) {
    if (tag < 0 || std::size_t(tag) >= m_actions.size())
        return;
    // A copy: the action may show the menu again, which refills the list.
    auto action = m_actions[std::size_t(tag)];
    if (action)
        action();
}

} // namespace pelmora
