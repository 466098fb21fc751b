// SPDX-License-Identifier: MIT
// Pictures drawn with QPainter, so the program carries no image files.
#include "ui/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vur {

namespace {

const QColor kInk(40, 40, 48);
const QColor kPaper(250, 250, 246);
const QColor kFolder(232, 182, 64);
const QColor kFolderDark(176, 128, 28);
const QColor kGreen(46, 150, 62);
const QColor kBlue(44, 104, 196);

// Draws a page with a folded top-right corner, used as the base of several menu pictures.
// Coordinates sit on half pixels so that each one-pixel antialiased line covers exactly one pixel
// row or column of the 16×16 pixmap instead of smearing over two.
void DrawPage(QPainter& p) {
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(10.5, 1.5);
    page.lineTo(13.5, 4.5);
    page.lineTo(13.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawPath(page);
    // The two lines drawn after the outline mark the folded corner's crease, over the already
    // filled page.
    p.drawLine(QPointF(10.5, 1.5), QPointF(10.5, 4.5));
    p.drawLine(QPointF(10.5, 4.5), QPointF(13.5, 4.5));
}

// Draws the tab first, then the darker back, then the lighter front over them, so the order of the
// three fills sets what shows. The open form slants the front so the back shows above it.
void DrawFolder(QPainter& p, bool open) {
    p.setPen(QPen(kFolderDark, 1));
    p.setBrush(kFolderDark);
    p.drawRect(QRectF(1.5, 3.5, 5, 2));
    p.setBrush(kFolder.darker(110));
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    p.setBrush(kFolder);
    if (open) {
        QPolygonF front;
        front << QPointF(3.5, 7.5) << QPointF(15.5, 7.5) << QPointF(13.5, 13.5)
              << QPointF(1.5, 13.5);
        p.drawPolygon(front);
    } else {
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
    }
}

// The pen is set only after the badge is filled, so the caller's next lines come out as white
// round-capped strokes on the badge, as picAddFolder and picDelete use it.
void DrawBadge(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(8, 8, 8, 8));
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
}

// Each menu picture starts from a transparent 16×16 pixmap. A picture with no case in the switch
// comes back fully transparent.
QPixmap Draw16(TPicture picture) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (picture) {
    case picNew:
        DrawPage(p);
        p.setPen(QPen(kBlue, 1.6, Qt::SolidLine, Qt::RoundCap));
        // A plus sign on the page: a horizontal and a vertical stroke crossing at (8.5, 9).
        p.drawLine(QPointF(6, 9), QPointF(11, 9));
        p.drawLine(QPointF(8.5, 6.5), QPointF(8.5, 11.5));
        break;
    case picOpen:
        DrawFolder(p, true);
        break;
    case picAddFolder:
        DrawFolder(p, false);
        DrawBadge(p, kGreen);
        // The two strokes cross at (12, 12), the centre of the badge's circle at (8, 8) with size
        // 8.
        p.drawLine(QPointF(10, 12), QPointF(14, 12));
        p.drawLine(QPointF(12, 10), QPointF(12, 14));
        break;
    case picExtract: {
        // a box with an arrow rising out of it
        p.setPen(QPen(kFolderDark, 1));
        p.setBrush(kFolder);
        p.drawRect(QRectF(1.5, 8.5, 13, 6));
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        // The arrow's point is at the top centre (8, 0.5) and its shaft reaches down to y 11,
        // inside the box drawn before it.
        QPolygonF arrow;
        arrow << QPointF(8, 0.5) << QPointF(13, 5.5) << QPointF(10, 5.5) << QPointF(10, 11)
              << QPointF(6, 11) << QPointF(6, 5.5) << QPointF(3, 5.5);
        p.drawPolygon(arrow);
        break;
    }
    case picTest:
        DrawPage(p);
        p.setPen(QPen(kGreen, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Brush is cleared so the polyline's open tick is not filled as a polygon.
        p.drawPolyline(QPolygonF() << QPointF(5, 9) << QPointF(7.5, 12) << QPointF(12.5, 5.5));
        break;
    case picDelete:
        DrawPage(p);
        DrawBadge(p, QColor(200, 48, 40));
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
        p.drawLine(QPointF(14, 10), QPointF(10, 14));
        break;
    }
    return pm;
}

// The walking figure: a little archive crate on two legs.
void DrawWalker(QPainter& p, const QRectF& r) {
    const qreal w = r.width();
    const qreal h = r.height();
    // Both helpers turn fractions of r into pixels, so the figure scales with r. With
    // WalkerPicture's r of (2, 2, 64, 65), at(0.5, 0.5) gives (34, 34.5).
    auto at = [&](qreal x, qreal y) { return QPointF(r.left() + w * x, r.top() + h * y); };
    auto box = [&](qreal x, qreal y, qreal bw, qreal bh) {
        return QRectF(r.left() + w * x, r.top() + h * y, w * bw, h * bh);
    };
    p.setRenderHint(QPainter::Antialiasing);
    // legs and boots
    p.setPen(QPen(QColor(60, 50, 40), w * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(0.34, 0.70), at(0.30, 0.88));
    p.drawLine(at(0.66, 0.70), at(0.72, 0.88));
    p.setPen(QPen(QColor(30, 30, 36), 1));
    p.setBrush(QColor(44, 104, 196));
    p.drawRoundedRect(box(0.14, 0.86, 0.26, 0.12), 3, 3);
    p.drawRoundedRect(box(0.62, 0.86, 0.26, 0.12), 3, 3);
    // the crate, its lid and its band
    p.setPen(QPen(kFolderDark.darker(130), 1.5));
    p.setBrush(kFolder);
    p.drawRoundedRect(box(0.06, 0.16, 0.88, 0.58), 5, 5);
    p.setBrush(kFolderDark);
    p.drawRoundedRect(box(0.02, 0.06, 0.96, 0.16), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(box(0.44, 0.06, 0.12, 0.68));
    // eyes either side of the band, looking ahead
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(30, 30, 36), 1));
    p.drawEllipse(box(0.16, 0.30, 0.22, 0.20));
    p.drawEllipse(box(0.62, 0.30, 0.22, 0.20));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 36));
    p.drawEllipse(box(0.27, 0.35, 0.09, 0.10));
    p.drawEllipse(box(0.73, 0.35, 0.09, 0.10));
    // a zip for a mouth
    p.setPen(QPen(QColor(90, 60, 20), 1.2));
    // Five V strokes, each 0.05 of the width wide, run from x 0.20 to 0.45; for i = 4 the last one
    // spans 0.40 to 0.45.
    for (int i = 0; i < 5; ++i) {
        const qreal x = 0.20 + i * 0.05;
        p.drawLine(at(x, 0.60), at(x + 0.025, 0.64));
        p.drawLine(at(x + 0.025, 0.64), at(x + 0.05, 0.60));
    }
}

}  // namespace

QIcon MenuPicture(TPicture picture) { return QIcon(Draw16(picture)); }

QIcon ProgramIcon() {
    QIcon icon;
    // One pixmap per size, all drawn in the same 16-unit coordinates through scale, so the icon
    // looks alike at each size.
    for (const int size : {16, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size / 16.0;
        p.scale(s, s);
        // a closed crate with a band: the archive
        p.setPen(QPen(kFolderDark, 1 / s * 1.2));
        p.setBrush(kFolder);
        p.drawRoundedRect(QRectF(1.5, 3.5, 13, 11), 1.5, 1.5);
        p.setBrush(kFolderDark);
        p.drawRect(QRectF(1.5, 6.5, 13, 2));
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRect(QRectF(6.5, 3.5, 3, 11));
        // The painter is ended before the pixmap is handed to the icon, so all drawing on pm is
        // finished when it is added.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QImage AboutPicture(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(10, 16, 48));
    sky.setColorAt(0.7, QColor(34, 52, 110));
    sky.setColorAt(1, QColor(70, 46, 96));
    // The gradient fills the whole image, which is what gives the otherwise uninitialised RGB32
    // image its first pixels.
    p.fillRect(img.rect(), sky);
    // stars, placed by a fixed little generator so the picture never changes
    uint32_t seed = 0x2545F491u;
    p.setPen(Qt::NoPen);
    // Each star advances the seed twice: x comes from the first value and y from the second,
    // confined to the top two-thirds of the image (rows 0 to 199 for a height of 300). Alpha uses
    // the second value too and lies between 90 and 249.
    for (int i = 0; i < 70; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int x = int((seed >> 8) % uint32_t(width));
        seed = seed * 1103515245u + 12345u;
        const int y = int((seed >> 8) % uint32_t(height * 2 / 3));
        const int a = 90 + int((seed >> 4) % 160);
        p.setBrush(QColor(255, 255, 230, a));
        p.drawEllipse(QPointF(x + 0.5, y + 0.5), 0.9, 0.9);
    }
    // hills
    p.setBrush(QColor(24, 60, 52));
    QPainterPath hills;
    hills.moveTo(0, height);
    hills.lineTo(0, height * 0.80);
    hills.cubicTo(width * 0.25, height * 0.70, width * 0.45, height * 0.90, width * 0.70,
                  height * 0.78);
    hills.cubicTo(width * 0.85, height * 0.72, width * 0.95, height * 0.76, width, height * 0.80);
    hills.lineTo(width, height);
    p.drawPath(hills);
    // the crate
    const QRectF crate(width / 2.0 - 34, height * 0.16, 68, 52);
    p.setPen(QPen(kFolderDark, 2));
    p.setBrush(kFolder);
    p.drawRoundedRect(crate, 5, 5);
    p.setBrush(kFolderDark);
    p.drawRect(QRectF(crate.left(), crate.top() + 14, crate.width(), 8));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // The band is 14 pixels wide, centred on the crate and as tall as it.
    p.drawRect(QRectF(crate.center().x() - 7, crate.top(), 14, crate.height()));
    // title and lines
    QFont title("DejaVu Sans");
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(255, 236, 170));
    // The title and the text lines below it are placed from 40% of the height, each at a fixed
    // pixel offset below the one before.
    p.drawText(QRectF(0, height * 0.40, width, 52), Qt::AlignCenter, "VUR");
    QFont small("DejaVu Sans");
    small.setPixelSize(13);
    p.setFont(small);
    p.setPen(QColor(220, 226, 255));
    p.drawText(QRectF(0, height * 0.40 + 50, width, 18), Qt::AlignCenter, "File Archiver");
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(QColor(170, 180, 220));
    p.drawText(QRectF(0, height * 0.40 + 70, width, 16), Qt::AlignCenter,
               "VUR2 \u00B7 FENO \u00B7 PPMd \u00B7 BZip2 \u00B7 ZIP \u00B7 PAK");
    p.drawText(QRectF(0, height - 22, width, 16), Qt::AlignCenter, "MIT License");
    return img;
}

QImage WalkerPicture() {
    // The image is four pixels larger than the walker's rectangle in each direction, leaving a
    // 2-pixel transparent margin all round.
    QImage img(68, 69, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    DrawWalker(p, QRectF(2, 2, 64, 65));
    return img;
}

}  // namespace vur
