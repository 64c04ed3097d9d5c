// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <QRect>
#include <QWidget>

#include <functional>

class QPainter;
class QScreen;

namespace pelmora {

// A frameless, transparent, always-on-top panel that floats over other programs without making
// this one active. Only a panel made with key true takes the keyboard; onResignKey runs each time
// such a panel loses it. Closing only hides it, so the feature's reference keeps it for reuse.
class OverlayPanel : public QWidget {
public:
    static constexpr int kFloatingLevel = 3;

    OverlayPanel(QSize size, bool key, int level = kFloatingLevel);

    bool acceptsKey() const { return m_acceptsKey; }
    void setAcceptsKey(bool key);
    int level() const { return m_level; }
    // A listed panel is an ordinary top-level window, which taskbars and window switchers show;
    // an unlisted one (the default) is a tool window, which they leave out.
    bool listed() const { return m_listed; }
    void setListed(bool listed);
    // A panel that places itself is not handed to the window manager (X11 override-redirect):
    // for managers that would frame it and ignore where it asks to be and its shape.
    bool placesItself() const { return m_placesItself; }
    void setPlacesItself(bool itself);
    // Between a fade-in's start and its last step (a fade-out ends it).
    bool fadingIn() const { return m_in.timer.active(); }
    std::function<void()> onResignKey;

protected:
    bool event(QEvent* event) override;

private:
    friend struct Glass;
    void applyFlags();
    bool stillHoldsTheKeyboard() const;

    bool m_acceptsKey;
    int m_level;
    bool m_listed = false;
    bool m_placesItself = false;
    // The running fades; each keeps its own start, so a fade-out completes even when a fade-in
    // took over the opacity meanwhile.
    struct Fade {
        Timer timer;
        base::WallTime start;
        double from = 0;
        double seconds = 0;
        QRect fromFrame;
        QRect toFrame;
        bool drivesOpacity = true;
        std::function<void()> completion;
    };
    Fade m_in;
    Fade m_out;
};

// Hosting and showing floating panels. The fades run on the run loop's clock.
struct Glass {
    static constexpr double kFadeInSeconds = 0.2;
    static constexpr double kFadeOutSeconds = 0.14;
    static constexpr double kLift = 10;
    static constexpr int kHudMaterial = 13;

    // content in frosted glass clipped to rounded corners, sized to size; install as the panel's
    // content. content on a clear background for panels that draw their own.
    static QWidget* host(QWidget* content, QSize size, double radius, int material = kHudMaterial);
    static QWidget* clear(QWidget* content, QSize size);
    // A panel's picture at scale 2: content drawn on the glass's tint, shine and rim, clipped to
    // rounded corners, as the panel looks on the screen.
    static QImage picture(const QImage& content, QSize size, double radius);
    // The same where no compositor runs: the outline cut in whole pixels by the window's shape.
    static QImage pictureWithoutCompositor(const QImage& content, QSize size, double radius);
    // The dark ground of hosted panels drawn opaque in bounds' rounded rectangle (or all of
    // bounds, for a window whose shape cuts the corners), as it stands where no compositor blends
    // the glass; and the light rim along its edge.
    static void paintGround(QPainter& painter, const QRectF& bounds, double radius, bool rounded = true);
    // What lies behind hosted glass: blurred by the compositor, blended sharp (a compositor
    // without blur), or nothing (no compositor: the ground is opaque).
    enum class Backdrop { blurred, blended, none };
    static Backdrop backdrop();
    // How opaque the plate under hosted content is over each backdrop. Blurred: as dark as the
    // secondary text needs over a white window. Blended: the least at which a busy window behind
    // leaves a trace of no more than kTraceContrast between its darkest and brightest parts.
    static constexpr double kTraceContrast = 1.03;
    static double plateOpacity(Backdrop backdrop);
    // The ground's lightest grey in 0…255, where a trace of what lies behind shows most.
    static double groundGrey();
    static void paintRim(QPainter& painter, const QRectF& bounds, double radius);

    // Shows panel at frame: it rises by lift points while it fades in over 0.2 s.
    static void fadeIn(RunLoop& loop, OverlayPanel& panel, QRect frame, double lift = kLift,
                       bool key = false);
    // Ends a running fade-in at once, the panel at its last opacity and frame: before the
    // window manager is asked to minimise it, which a later step would undo.
    static void finishFadeIn(OverlayPanel& panel);
    // Fades panel out and hides it; completion runs at once when it is not visible.
    static void fadeOut(RunLoop& loop, OverlayPanel& panel, double seconds = kFadeOutSeconds,
                        std::function<void()> completion = nullptr);

    // A launcher-style frame: centred across, its centre at 62 % of the visible height from the
    // bottom, its top at least 40 points below the top of the visible frame.
    static QRect spotlightFrame(QSize size, QRect visibleFrame);
    // The same on a screen, or when none is given on the screen under the pointer.
    static QRect spotlightFrame(QSize size, QScreen* screen = nullptr);

    // The fade-in's timing: a cubic curve through (0.2, 0.9) and (0.25, 1.0); ease-in; ease-out.
    static double fadeInCurve(double progress);
    static double easeIn(double progress);
    static double easeOut(double progress);
};

} // namespace pelmora
