// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QWidget>

#include <optional>
#include <string>

namespace pelmora {

class IconCache;

// A square showing an application's or file's icon: by path when a file is there, else by
// desktop entry id, else the fallback glyph tile in ink.
struct AppIconOptions {
    std::optional<std::string> bundleID;
    std::optional<std::string> path;
    double size = 28;
    std::string fallback = "app.dashed";
};

class AppIconView : public QWidget {
public:
    using Options = AppIconOptions;
    explicit AppIconView(Options options = {}, IconCache* cache = nullptr,
                         QWidget* parent = nullptr);

    void setOptions(Options options);
    const Options& options() const { return m_options; }
    // The icon shown now, or none when the glyph tile is drawn.
    std::optional<QIcon> currentIcon() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Options m_options;
    IconCache* m_cache;
};

} // namespace pelmora
