// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Palette.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace pelmora {

class GlassSwitch;
class RunLoop;

// A read-only row: glyph tile, title, and a value at the trailing end (at most two lines).
class ValueRow : public QWidget {
public:
    ValueRow(std::string symbol, std::string title, std::string value, QColor tint = Palette::ink(),
             QWidget* parent = nullptr);

    static constexpr double kTile = 30;
    static constexpr double kSpacing = 12;
    static constexpr double kPad = 7;

    void setValue(std::string value);
    void setTitle(std::string title);
    // The value's lines as drawn at the current width.
    QStringList valueLines() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double titleWidth(double width) const;
    QStringList linesFor(double width) const;

    std::string m_symbol;
    std::string m_title;
    std::string m_value;
    QColor m_tint;
};

// A settings row: glyph tile, title, optional detail line, and a switch driven by the owner.
class ToggleRow : public QWidget {
public:
    ToggleRow(RunLoop& loop, std::string symbol, QColor tint, std::string title, bool isOn,
              std::function<void()> action, std::optional<std::string> detail = std::nullopt,
              bool busy = false, QWidget* parent = nullptr);

    void setOn(bool on);
    void setBusy(bool busy);
    void setDetail(std::optional<std::string> detail);
    GlassSwitch* glassSwitch() const { return m_switch; }
    bool showsDetail() const { return m_detail && !m_detail->empty(); }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList detailLines(double width) const;
    double textRoom(double width) const;

    std::string m_symbol;
    QColor m_tint;
    std::string m_title;
    std::optional<std::string> m_detail;
    GlassSwitch* m_switch;
};

} // namespace pelmora
