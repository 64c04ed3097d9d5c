// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace pelmora {

class SpringAnimation;

// One choice of a segmented control; values within one control are distinct.
struct SegmentItem {
    std::string value;
    std::string title;
};

// A row of mutually exclusive choices on a glass capsule. It draws the selection its owner gives;
// a click reports the segment's value (also when it is already selected). One highlight slides
// between segments.
class GlassSegmented : public QWidget {
public:
    GlassSegmented(std::vector<SegmentItem> items, std::string selection,
                   std::function<void(const std::string&)> onSelect, QWidget* parent = nullptr);

    static constexpr double kInset = 3;
    static constexpr double kSpacing = 2;
    static constexpr double kSegmentHeight = 26;

    void setItems(std::vector<SegmentItem> items);
    void setSelection(const std::string& value);
    void setOnSelect(std::function<void(const std::string&)> f) { m_onSelect = std::move(f); }
    const std::string& selection() const { return m_selection; }

    QRectF segmentRect(int index) const;
    // The highlight's frame as drawn now; empty when no item is selected.
    QRectF highlightRect() const;
    // The title of a segment as drawn, after shrinking and cutting.
    QString shownTitle(int index, double* fontScale = nullptr) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int indexOf(const std::string& value) const;
    int segmentAt(QPointF pos) const;

    std::vector<SegmentItem> m_items;
    std::string m_selection;
    std::function<void(const std::string&)> m_onSelect;
    SpringAnimation* m_slide; // the highlight's position, in segments
    int m_pressed = -1;
};

} // namespace pelmora
