// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QImage>
#include <QWidget>

#include <memory>
#include <string>

namespace pelmora {

class Thumbnails;

// A file's small square picture: its type's icon at once, then the file's thumbnail once one is
// made (a file without one keeps the icon). Either is fitted into the square with its aspect
// kept. Loading starts when the view is shown and again when the path changes; a view hidden
// stops waiting, and one made again starts from the icon (the shared cache then answers at once).
class FileThumb : public QWidget {
public:
    FileThumb(std::string path, double size, QWidget* parent = nullptr);

    void setPath(std::string path);
    const std::string& path() const { return m_path; }
    // The thumbnail shown; null while the icon shows.
    const QImage& thumbnail() const { return m_image; }

    // Where thumbnails come from, shared by every view; none (the default): icons only. The
    // object must outlive the views or be taken back first.
    static void setThumbnails(Thumbnails* thumbnails);
    static Thumbnails* thumbnails();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();

    std::string m_path;
    double m_size;
    QIcon m_icon;
    QImage m_image;
    // Answers for an older path or an earlier showing are dropped.
    int m_request = 0;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace pelmora
