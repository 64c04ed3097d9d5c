// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

namespace pelmora {

class SpringAnimation;
class Spinning;

// A download's ring: a faint track, the part done as a green arc from twelve o'clock growing
// clockwise (gliding to a new value on the quick spring), or, while there is no fraction to
// show, a 0.28 arc turning endlessly; a green arrow down in the middle.
class DownloadRing : public QWidget {
public:
    static constexpr double lineWidth = 2.2;
    static constexpr double unknownSpan = 0.28;

    DownloadRing(std::optional<double> progress, double size, QWidget* parent = nullptr);
    ~DownloadRing() override;

    // A fraction that is not a finite number counts as none; others are held to 0…1.
    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return m_progress; }
    // The part of the circle the arc covers as drawn now.
    double span() const;
    bool spinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
    std::optional<double> m_progress;
    Spinning* m_spin = nullptr;
    std::unique_ptr<SpringAnimation> m_shown;
};

} // namespace pelmora
