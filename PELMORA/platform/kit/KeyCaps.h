// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <string>
#include <vector>

namespace pelmora {

// A row of keyboard key caps for shortcut hints ("Ctrl", "Alt", "K").
class KeyCaps : public QWidget {
public:
    explicit KeyCaps(std::vector<std::string> keys, double size = 22, QWidget* parent = nullptr);

    static constexpr double kSpacing = 3;
    static constexpr double kMargin = 6;

    // Each cap's frame, in order.
    std::vector<QRectF> capRects() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::string> m_keys;
    double m_size;
};

} // namespace pelmora
