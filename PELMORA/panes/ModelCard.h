// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace pelmora {

// A card that redraws from its models: changes are gathered and the card rebuilds once, after
// the event that caused them (so a control is never deleted under its own click).
class ModelCard : public QWidget {
public:
    explicit ModelCard(QWidget* parent = nullptr, double radius = 20, double padding = 16);
    // Rebuilds now.
    void refresh();

protected:
    // Fills the card's column (a new, empty one each time).
    virtual void build(QVBoxLayout* column) = 0;
    // Asks for a rebuild after the current event.
    void schedule();

private:
    QWidget* m_surface = nullptr;
    bool m_pending = false;
    double m_radius;
    double m_padding;
};

} // namespace pelmora
