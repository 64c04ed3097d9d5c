// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/BeamLandingModel.h"
#include "phonelink/KeyframeTrack.h"

#include "host/RunLoop.h"
#include "platform/kit/Spring.h"

#include <QWidget>

#include <optional>

namespace pelmora {

// What the person sees while an item lands: the light where it comes through the edge (or the
// burst of a near item), a trail, the card flying to its place, ripples and a sheen once it has
// arrived, a caption, and the card's leaving. Every look follows the model; a change of the
// model animates with the transition the landing sequence set before it. Fills a full-screen,
// click-through panel; main thread.
class BeamLandingView : public QWidget {
public:
    // How the next model change animates: over a duration with a curve, or as a spring.
    struct Transition {
        double duration = 0;
        KeyframeTrack::Curve curve = KeyframeTrack::Curve::linear;
        std::optional<Spring> spring;
        // Progress 0…1 at `t` seconds.
        double progress(double t) const;
    };

    // The card's values in a stage.
    struct CardLook {
        Point position;
        double scale = 1;
        double angle3D = 0;   // degrees, about the axis along the side
        double angleFlat = 0; // degrees, clockwise
        double blur = 0;
        double opacity = 1;
        double shadowOpacity = 0.5, shadowBlur = 40, shadowOffset = 18;
        double glow = 0;
    };

    BeamLandingView(RunLoop& loop, BeamLandingModel& model, QWidget* parent = nullptr);
    ~BeamLandingView() override;

    // Reduce motion: the burst leaves its rings out.
    void setStill(bool still);
    void setTransition(Transition transition) { m_transition = transition; }

    static Point target(Size size) { return {0.5 * size.width, 0.43 * size.height}; }
    static Point start(const BeamLandingModel& model);
    static CardLook cardLook(const BeamLandingModel& model, BeamLandingModel::Stage stage);
    // The look now, on the way from the last stage's look to this one's.
    CardLook currentLook() const;
    QString caption() const;
    double captionOpacity() const;
    // The caption's plate, in the view's points, and how far around it its shadow hides what
    // lies under it.
    QRectF captionPlate() const;
    static constexpr double captionShade = 16;
    // The edge light's glow and line opacities now (items that did not come near).
    double edgeGlowOpacity() const;
    double edgeLineOpacity() const;
    // Ghost i (1…3) of the trail: centre and opacity now.
    std::pair<Point, double> ghost(int i) const;

    // Draws the whole landing as it is at the loop's current time.
    void paintLanding(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void modelChanged();
    double since(base::WallTime moment) const;
    void keepTicking();

    RunLoop& m_loop;
    BeamLandingModel& m_model;
    bool m_still = false;
    Transition m_transition;
    Transition m_cardTransition;
    BeamLandingModel::Stage m_stage;
    BeamLandingModel::Stage m_previousStage;
    CardLook m_fromLook;
    base::WallTime m_stageAt;
    std::optional<base::WallTime> m_glintAt;
    std::optional<base::WallTime> m_burstAt;
    // Where each ghost started its spring, and its opacity then.
    std::array<std::pair<Point, double>, 3> m_ghostFrom{};
    Timer m_frames;
    base::WallTime m_animateUntil;
};

} // namespace pelmora
