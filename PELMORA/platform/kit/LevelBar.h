// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace pelmora {

class SpringAnimation;

// A capsule filled to a fraction (clamped to 0…1; never less than a round dot).
class LevelBar : public QWidget {
public:
    LevelBar(double fraction, QColor tint, double height = 5, QWidget* parent = nullptr);

    void setFraction(double fraction);
    void setTint(const QColor& tint);
    // The filled capsule's width at the current size, as drawn now.
    double fillWidth() const;
    static double fillWidth(double barWidth, double barHeight, double fraction);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
    double m_height;
    SpringAnimation* m_fraction;
};

// The latest percentages as an area and a line, newest at the right edge, over a dashed baseline.
class Sparkline : public QWidget {
public:
    Sparkline(std::vector<double> values, int slotCount = 60, QColor tint = QColor(),
              QWidget* parent = nullptr);

    static constexpr double kHeight = 30;

    void setValues(std::vector<double> values);
    // The points of the line in a canvas of width w and height h.
    static std::vector<QPointF> points(const std::vector<double>& values, int slotCount, double w,
                                       double h);
    QSize sizeHint() const override { return {200, int(kHeight)}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_values;
    int m_slotCount;
    QColor m_tint;
};

// One line of code written by a coding agent: lines added and removed, new and edited files.
// Numbers are formatted by the caller's formatters, the tooltip is the caller's text.
class CodeLine : public QWidget {
public:
    struct Tally {
        long long added = 0;
        long long removed = 0;
        long long filesCreated = 0;
        long long filesEdited = 0;
    };
    struct Formats {
        std::function<std::string(long long)> compact; // "1.2K"
        std::function<std::string(long long)> number;  // "1,234"
    };
    CodeLine(Tally tally, Formats formats, double size = 11, QWidget* parent = nullptr);

    void setTally(Tally tally);
    // The pieces shown, in order (empty when all four counts are zero).
    QStringList pieces() const;
    bool isEmpty() const;

    // The tooltip text in a language ("en", "ru", "uk", "fr"; others read English) with its four
    // numbers already formatted.
    static std::string help(const std::string& language, const std::string& added,
                            const std::string& removed, const std::string& created,
                            const std::string& edited);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString format(const std::function<std::string(long long)>& f, long long n) const;

    Tally m_tally;
    Formats m_formats;
    double m_size;
};

} // namespace pelmora
