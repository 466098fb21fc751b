// SPDX-License-Identifier: MIT
// TFormAbout: the about box and its walking figure.
#include "ui/about.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "ui/look.h"
#include "ui/pictures.h"

namespace vur {

TFormAbout::TFormAbout(QWidget* parent)
    : QDialog(parent),
      Image(AboutPicture(kClientWidth, kClientHeight)),
      ImageKirbel(WalkerPicture()) {
    setObjectName("FormAbout");
    {
        // The version, in the picture's lower right corner.
        QPainter p(&Image);
        QFont font = FormFont();
        p.setFont(font);
        p.setPen(QColor(200, 200, 200));
        p.drawText(QRect(0, 0, kClientWidth - 6, kClientHeight - 4), Qt::AlignRight | Qt::AlignBottom,
                   VersionText());
    }
    setAccessibleDescription(VersionText());
    setToolTip(VersionText());
    setFont(FormFont());
    setWindowTitle("About");
    setFixedSize(kClientWidth, kClientHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(10);
    Timer->setTimerType(Qt::PreciseTimer);
    connect(Timer, &QTimer::timeout, this, &TFormAbout::TimerTimer);
}

QString TFormAbout::VersionText() { return QString("VUR version ") + VUR_VERSION; }

void TFormAbout::TimerTimer() {
    {
        QPainter p(&Image);  // into the picture itself: earlier steps stay
        // one pixel down and up again every 8 pixels of travel
        p.drawImage(SpriteX, SpriteY + ((SpriteX >> 3) & 1), ImageKirbel);
    }
    SpriteX += 1;
    if (SpriteX >= width()) {
        // the next row starts with the figure just outside the left edge
        SpriteX = SpriteX - width() - ImageKirbel.width();
        SpriteY += ImageKirbel.height();
        if (SpriteY >= height()) SpriteY -= height();
        Timer->setInterval(Timer->interval() ^ 16);  // rows alternate 10 and 26 ms a step
    }
    update();
}

void TFormAbout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Image);
}

void TFormAbout::mousePressEvent(QMouseEvent*) { close(); }

void TFormAbout::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty() && event->key() != Qt::Key_Escape) {
        // Keys without a character (Shift, arrows) are not key presses here.
        QDialog::keyPressEvent(event);
        return;
    }
    if (text.size() == 1 && text.at(0).toLower() == QChar(kDesignatedKey)) {
        if (Timer->isActive())
            Timer->stop();
        else
            Timer->start();
        return;
    }
    close();
}

}  // namespace vur
