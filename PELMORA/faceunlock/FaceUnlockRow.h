// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <string>

namespace pelmora {

class FaceUnlock;
class PillButton;

// Face unlock's row in its card of the features pane: whether a face is saved, and set up or
// scan again and remove. Follows the service's `ready`; without a service (the panel pictures)
// nothing is saved and Set up opens the window when there is one.
class FaceUnlockRow : public QWidget {
public:
    explicit FaceUnlockRow(FaceUnlock* face, QWidget* parent = nullptr);
    ~FaceUnlockRow() override;

    bool showsSaved() const { return m_saved; }
    std::string status() const;
    PillButton* firstButton() const { return m_first; }
    // None while nothing is saved.
    PillButton* removeButton() const { return m_remove; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void place();

    FaceUnlock* m_face;
    int m_observer = 0;
    bool m_saved = false;
    PillButton* m_first = nullptr;
    PillButton* m_remove = nullptr;
};

} // namespace pelmora
