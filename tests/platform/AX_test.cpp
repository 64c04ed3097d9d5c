// SPDX-License-Identifier: MIT
#include "platform/AX.h"

#include "host/MemoryAccessibility.h"
#include "platform/PlatformHosts.h"

#include <gtest/gtest.h>

using namespace pelmora;
using NodeId = MemoryAccessibility::NodeId;

namespace {

class AXTest : public ::testing::Test {
protected:
    AXTest() : hosts(PlatformHosts{&ax}) {}

    // An application with one window that has a close button.
    NodeId window(std::int32_t pid, bool closeButton = true) {
        NodeId app = ax.add(pid);
        ax.setApplication(pid, app);
        NodeId w = ax.add(pid);
        auto& n = ax.node(w);
        n.attributes["AXRole"] = "AXWindow";
        n.attributes["AXMinimized"] = AXValue::boolean(false);
        n.attributes["AXParent"] = ax.element(app);
        n.writable = {"AXMinimized", "AXMain", "AXPosition", "AXSize"};
        n.actions["AXRaise"] = nullptr;
        n.windowNumber = 77;
        ax.node(app).attributes["AXWindows"] = AXValue::Array{ax.element(w)};
        ax.node(app).writable = {"AXFrontmost"};
        if (closeButton) {
            NodeId b = ax.add(pid);
            ax.node(b).attributes["AXRole"] = "AXButton";
            ax.node(b).actions["AXPress"] = [this] {
                closed = true;
                return true;
            };
            n.attributes["AXCloseButton"] = ax.element(b);
        }
        return w;
    }

    MemoryAccessibility ax;
    ScopedPlatformHosts hosts;
    bool closed = false;
};

TEST_F(AXTest, ContainingWindowWalksAtMostTwelveElements) {
    const NodeId w = window(10);
    EXPECT_EQ(ax.idOf(AX::windowContaining(ax.element(w))), w) << "a window holds itself";

    // A control that names its window directly.
    NodeId control = ax.add(10);
    ax.node(control).attributes["AXWindow"] = ax.element(w);
    EXPECT_EQ(ax.idOf(AX::windowContaining(ax.element(control))), w);

    // A chain of parents: the window as the 12th element is found, as the 13th it is not.
    auto chain = [&](int length) {
        NodeId below = w;
        for (int i = 0; i < length; ++i) {
            NodeId n = ax.add(10);
            ax.node(n).attributes["AXParent"] = ax.element(below);
            below = n;
        }
        return below;
    };
    EXPECT_EQ(ax.idOf(AX::windowContaining(ax.element(chain(11)))), w);
    EXPECT_EQ(AX::windowContaining(ax.element(chain(12))), nullptr);

    // A parent of another type ends the walk.
    NodeId odd = ax.add(10);
    ax.node(odd).attributes["AXParent"] = "not an element";
    EXPECT_EQ(AX::windowContaining(ax.element(odd)), nullptr);
    EXPECT_EQ(AX::windowContaining(nullptr), nullptr);
}

TEST_F(AXTest, StandardWindowBySubrole) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases{
        {std::nullopt, true}, {"AXStandardWindow", true}, {"AXDialog", true},
        {"AXFloatingWindow", false}, {"AXSystemDialog", false}, {"axdialog", false},
    };
    for (const auto& [subrole, standard] : cases) {
        NodeId n = ax.add(1);
        if (subrole)
            ax.node(n).attributes["AXSubrole"] = *subrole;
        EXPECT_EQ(AX::isStandardWindow(ax.element(n)), standard) << subrole.value_or("(none)");
    }
    NodeId numeric = ax.add(1);
    ax.node(numeric).attributes["AXSubrole"] = 3.0;
    EXPECT_TRUE(AX::isStandardWindow(ax.element(numeric))) << "a subrole that is no text reads as none";
}

TEST_F(AXTest, TypedReadsGiveNoneForOtherTypes) {
    NodeId n = ax.add(5);
    auto& node = ax.node(n);
    node.attributes["AXPosition"] = Point{10, 20};
    node.attributes["AXTitle"] = 4.0;
    node.attributes["AXMain"] = 0.0;
    node.attributes["AXWindows"] = AXValue::Array{ax.element(n), "text", ax.element(n)};
    const AXElement e = ax.element(n);
    EXPECT_EQ(AX::frame(e), std::nullopt) << "position without size";
    EXPECT_EQ(AX::size(e, "AXPosition"), std::nullopt);
    EXPECT_EQ(AX::point(e), (Point{10, 20}));
    EXPECT_EQ(AX::title(e), std::nullopt);
    EXPECT_EQ(AX::boolean(e, "AXMain"), false);
    EXPECT_EQ(AX::boolean(e, "AXPosition"), std::nullopt);
    EXPECT_EQ(AX::elements(e, "AXWindows").size(), 2u);
    EXPECT_TRUE(AX::elements(e, "AXTitle").empty());
    node.attributes["AXSize"] = Size{30, 40};
    EXPECT_EQ(AX::frame(e), Rect(10, 20, 30, 40));
    EXPECT_EQ(AX::windowID(e), std::nullopt);
    node.windowNumber = 0;
    EXPECT_EQ(AX::windowID(e), std::nullopt) << "window number 0 is none";
    node.windowNumber = 9;
    EXPECT_EQ(AX::windowID(e), 9u);
}

TEST_F(AXTest, WindowListTellsUnreadableFromEmpty) {
    EXPECT_EQ(AX::windowList(404), std::nullopt);
    EXPECT_TRUE(AX::windows(404).empty());
    NodeId app = ax.add(20);
    ax.setApplication(20, app);
    ax.node(app).attributes["AXWindows"] = "no array";
    ASSERT_TRUE(AX::windowList(20));
    EXPECT_TRUE(AX::windowList(20)->empty());
    window(30);
    EXPECT_EQ(AX::windowList(30)->size(), 1u);
}

TEST_F(AXTest, FocusUnminimisesOnlyWhenMinimisedThenRaisesAndActivates) {
    const NodeId w = window(10);
    const NodeId app = ax.idOf(AX::app(10));
    AX::focus(ax.element(w), 10);
    const std::string id = std::to_string(w);
    EXPECT_EQ(ax.log, (std::vector<std::string>{"set " + std::to_string(app) + " AXFrontmost", "set " + id + " AXMain",
                                                "perform " + id + " AXRaise", "activate 10"}));

    ax.log.clear();
    ax.node(w).attributes["AXMinimized"] = AXValue::boolean(true);
    AX::focus(ax.element(w), 10);
    ASSERT_FALSE(ax.log.empty());
    EXPECT_EQ(ax.log.front(), "set " + id + " AXMinimized");
    EXPECT_EQ(AX::boolean(ax.element(w), "AXMinimized"), false);
}

TEST_F(AXTest, CloseMinimiseAndFrameWrites) {
    const NodeId w = window(10);
    AX::close(ax.element(w));
    EXPECT_TRUE(closed);

    const NodeId bare = window(11, false);
    ax.log.clear();
    AX::close(ax.element(bare));
    EXPECT_TRUE(ax.log.empty()) << "no close button, nothing pressed";

    AX::minimize(ax.element(w));
    EXPECT_EQ(AX::boolean(ax.element(w), "AXMinimized"), true);

    ax.log.clear();
    AX::setFrame(ax.element(w), Rect(1, 2, 3, 4));
    const std::string id = std::to_string(w);
    EXPECT_EQ(ax.log, (std::vector<std::string>{"set " + id + " AXSize", "set " + id + " AXPosition", "set " + id + " AXSize"}));
    EXPECT_EQ(AX::frame(ax.element(w)), Rect(1, 2, 3, 4));
    EXPECT_FALSE(AX::set(ax.element(w), "AXTitle", "renamed")) << "not writable";
    EXPECT_FALSE(AX::perform(ax.element(w), "AXPress"));
    EXPECT_FALSE(AX::setPosition(nullptr, Point{}));
}

TEST_F(AXTest, ElementAtHitsTheFrontmostFrame) {
    const NodeId back = window(1);
    const NodeId front = window(2);
    ax.node(back).attributes["AXPosition"] = Point{0, 0};
    ax.node(back).attributes["AXSize"] = Size{100, 100};
    ax.node(front).attributes["AXPosition"] = Point{50, 50};
    ax.node(front).attributes["AXSize"] = Size{100, 100};
    ax.frontToBack = {front, back};
    EXPECT_EQ(ax.idOf(AX::elementAt(Point{60, 60})), front);
    EXPECT_EQ(ax.idOf(AX::elementAt(Point{10, 10})), back);
    EXPECT_EQ(AX::elementAt(Point{500, 500}), nullptr);
}

} // namespace
