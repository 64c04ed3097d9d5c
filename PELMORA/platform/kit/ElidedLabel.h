// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

namespace pelmora {

// A one-line text that ends in "…" where its width is too short for it, with the whole text as
// its tooltip then. It asks for its whole width but takes less: a long name (French and Russian
// run long) shortens rather than widening its card or being cut mid-letter.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QString text = {}, QWidget* parent = nullptr);

    void setFullText(QString text);
    const QString& fullText() const { return m_full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString m_full;
};

} // namespace pelmora
