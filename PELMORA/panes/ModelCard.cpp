// SPDX-License-Identifier: MIT
#include "panes/ModelCard.h"

#include "platform/kit/CardSurface.h"

#include <QPointer>
#include <QVBoxLayout>

namespace pelmora {

ModelCard::ModelCard(QWidget* parent, double radius, double padding)
    : QWidget(parent), m_radius(radius), m_padding(padding) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
}

void ModelCard::schedule() {
    if (m_pending)
        return;
    m_pending = true;
    QPointer<ModelCard> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_pending)
                self->refresh();
        },
        Qt::QueuedConnection);
}

void ModelCard::refresh() {
    m_pending = false;
    if (m_surface) {
        m_surface->hide();
        m_surface->deleteLater();
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build(column);
    auto* surface = new CardSurface(content, m_radius, m_padding, this);
    surface->fillWidth();
    m_surface = surface;
    layout()->addWidget(surface);
}

} // namespace pelmora
