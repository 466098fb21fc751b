// SPDX-License-Identifier: MIT
// TFormAbout: the about picture, closed by any click or key, with a figure that walks across it.
#pragma once

#include <QDialog>
#include <QImage>

class QTimer;

namespace vur {

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 320;
    static constexpr int kClientHeight = 240;
    // The key that starts and stops the walk (either case).
    static constexpr char kDesignatedKey = 'k';

    explicit TFormAbout(QWidget* parent = nullptr);

    // "VUR version " and the program's version, drawn into the picture.
    static QString VersionText();

    // The figure's top-left corner in the picture; both 0 at creation. They,
    // the timer's interval and the painted picture last as long as the box.
    int32_t SpriteX = 0;
    int32_t SpriteY = 0;
    QTimer* Timer = nullptr;  // 10 ms at start, disabled
    const QImage& Picture() const { return Image; }
    const QImage& Walker() const { return ImageKirbel; }

public slots:
    // One step: draw the figure into the picture, move it, wrap at the edges.
    void TimerTimer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;  // ImageMouseDown
    void keyPressEvent(QKeyEvent* event) override;      // FormKeyPress

private:
    QImage Image;
    QImage ImageKirbel;
};

}  // namespace vur
