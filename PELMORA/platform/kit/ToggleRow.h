// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace pelmora {

class GlassSwitch;
class RunLoop;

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
    // The title on as many lines as it needs, never cut.
    QStringList titleLines(double width) const;
    double textRoom(double width) const;

    std::string m_symbol;
    QColor m_tint;
    std::string m_title;
    std::optional<std::string> m_detail;
    GlassSwitch* m_switch;
};

} // namespace pelmora
