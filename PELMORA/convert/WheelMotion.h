// SPDX-License-Identifier: MIT
#pragma once

#include "convert/WheelPlan.h"
#include "host/RunLoop.h"
#include "platform/kit/Spring.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pelmora {

// Which card the wheel's centre shows: the files, a group or a format, by position.
struct WheelCard {
    enum class Kind { files, group, format };
    Kind kind = Kind::files;
    std::int64_t position = 0;

    // The format card while a format of the plan is highlighted, else the group card while a
    // group of the plan is under the pointer, else the files card.
    static WheelCard of(const WheelModel& model);
    bool operator==(const WheelCard&) const = default;
};

// The wheel's moving quantities on the loop's clock. They follow the model's writes: showing
// grows the wheel in on a spring and closing shrinks it with an ease-in, highlights and lit
// groups move on a quick spring, a pick grows its block on a bouncier one, and the centre
// cross-fades its cards. While anything moves, `repaint` is called once a frame; once all has
// settled the frames stop.
class WheelMotion {
public:
    // What to draw at one moment. Levels run from 0 (at rest) to 1 (lit, highlighted, picked,
    // shown); springs may overshoot 1 a little.
    struct Frame {
        double appear = 1;             // the wheel's scale is 0.86 + 0.14 × appear, its opacity appear
        std::vector<double> lit;       // per slice
        std::vector<double> highlight; // per format: lit and pushed 8 × highlight points outward
        std::vector<double> press;     // per format: grown by 5 % × press about the centre
        WheelCard card;                // the centre's card, fading in with `fade`
        WheelCard previous;            // the card fading out
        double fade = 1;

        // The model as it stands, nothing moving: what pictures of the wheel show.
        static Frame settled(const WheelModel& model);
    };

    // The timings of the wheel's animations.
    static const Spring& showSpring();      // response 0.34 s, damping 0.8
    static const Spring& highlightSpring(); // response 0.22 s, damping 0.78
    static const Spring& pickSpring();      // response 0.2 s, damping 0.6
    static constexpr double closeSeconds = 0.13;
    static constexpr double fadeSeconds = 0.12;

    WheelMotion(WheelModel& model, RunLoop& loop, std::function<void()> repaint);
    ~WheelMotion();
    WheelMotion(const WheelMotion&) = delete;
    WheelMotion& operator=(const WheelMotion&) = delete;

    Frame frame() const;
    // True while any quantity has not yet reached its target.
    bool moving() const;

private:
    // One number following its target, on a spring or along a timed curve.
    struct Follow {
        enum class Curve { none, spring, easeIn, easeOut };
        double target = 0;
        double start = 0; // offset from the target for a spring, start value for a curve
        double velocity = 0;
        base::WallTime since{};
        Curve curve = Curve::none;
        const Spring* spring = nullptr;
        double seconds = 0;

        double value(base::WallTime now) const;
        double speed(base::WallTime now) const;
        bool moving(base::WallTime now) const;
        void snap(double to);
        void go(double to, base::WallTime now, const Spring& along);
        void go(double to, base::WallTime now, Curve curve, double seconds);
    };

    void changed(WheelModel::Property property);
    void snapAll();
    void follow();
    void animate();

    WheelModel& m_model;
    RunLoop& m_loop;
    std::function<void()> m_repaint;
    Follow m_appear;
    std::vector<Follow> m_lit;
    std::vector<Follow> m_highlight;
    std::vector<Follow> m_press;
    WheelCard m_card;
    WheelCard m_previous;
    Follow m_fade;
    // Writes in the same turn as a new plan or new files are drawn at once: they set up a new
    // wheel rather than move the old one.
    bool m_snapping = false;
    Timer m_frames;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pelmora
