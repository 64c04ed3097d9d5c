// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QVariantAnimation;

namespace pelmora {

class SpringAnimation;

// The About window and the acknowledgements window: each made on the first request, brought to
// the front by every later one, and forgotten when it closes (the next request builds it anew,
// in the language of that moment). Escape and Ctrl+W close either. Main thread.
class About {
public:
    static About& shared();
    static constexpr QSize size{600, 332};
    static constexpr QSize thanksSize{520, 600};

    void show();
    void showAcknowledgements();
    QWidget* window() const { return m_window.data(); }
    QWidget* thanks() const { return m_thanks.data(); }

    // The version line: the short version ("0" when none) and the build in parentheses when
    // there is one.
    static std::string versionLine(const std::string& version, const std::string& build);
    // This build's line.
    static std::string version();

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_thanks;
};

// The window both are made in: titled, closable, fixed size, dark; Escape and Ctrl+W close it
// (Ctrl with Shift or Alt does not).
class AboutPanel : public QWidget {
public:
    AboutPanel(QSize size, const std::string& title, QWidget* content);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The maker's mark: a rounded bar split by a narrow vertical gap, drawn into a rectangle.
struct MakerMark {
    static QColor orange();
    static QPainterPath path(const QRectF& rect);
    static const char* maker();
};

// The application's icon with one gloss crossing it when shine turns on.
class AboutIcon : public QWidget {
public:
    explicit AboutIcon(QWidget* parent = nullptr);
    void setShine(bool shine);
    // The entrance: 0 hidden at 94 %, 1 in place.
    void setPresence(double presence);
    double sweep() const { return m_sweep; }
    // The icon picture, 200 points at twice the pixels; empty when the renderer gave nothing.
    static const QImage& art();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_shine = false;
    double m_sweep = -1;
    double m_presence = 1;
    QVariantAnimation* m_band = nullptr;
};

// The About window's content, 600 × 332 points: the icon, the mark, the name, the version, the
// legal text and the acknowledgements button. With reduce motion it is drawn at its final state
// from the start; otherwise it eases in when first shown and the gloss crosses the icon once.
class AboutView : public QWidget {
public:
    AboutView(std::function<void()> acknowledgements, bool still, QWidget* parent = nullptr);
    bool shown() const { return m_shown; }
    bool still() const { return m_still; }
    AboutIcon* icon() const { return m_icon; }
    QWidget* details() const { return m_details; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void place();
    bool m_shown = false;
    bool m_still;
    AboutIcon* m_icon = nullptr;
    QWidget* m_details = nullptr;
    SpringAnimation* m_iconIn = nullptr;
    SpringAnimation* m_detailsIn = nullptr;
};

// The pictures of --dump-panels: panels-about.png and panels-acknowledgements.png, drawn 2.4 s
// after their windows were made off screen, at twice the pixels on the panels' dark ground.
struct AboutRender {
    static constexpr int kDelayMs = 2400;
    // Runs completion once after the last page; a page that fails is skipped.
    static void dump(const std::filesystem::path& folder, std::function<void(bool allWritten)> completion);
    // Waits for the dump in a local event loop; false when a page failed.
    static bool dumpNow(const std::filesystem::path& folder);
};

} // namespace pelmora
