#pragma once

#include <QPointer>
#include <QPushButton>

namespace FUI {

// A push button whose content is a control (laid out inside it) instead of, or besides, its text.
class FContentButton : public QPushButton {
    Q_OBJECT
public:
    explicit FContentButton(QWidget* parent = nullptr);

    // Replaces the content control (the former one is deleted); padding is left, top, right, bottom.
    FContentButton* SetContent(QWidget* content);
    QWidget* Content() const { return content_; }
    FContentButton* SetPadding(const QMargins& padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QPointer<QWidget> content_;
};

} // namespace FUI
