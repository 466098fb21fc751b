// SPDX-License-Identifier: MIT
// The about box: closing, the designated key, and the walking figure's path.
#include <QPainter>
#include <QTimer>
#include <QtTest>

#include "ui/about.h"
#include "ui/pictures.h"

using namespace vur;

class TAboutTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheVersion() {
        TFormAbout about;
        QCOMPARE(TFormAbout::VersionText(), QString("VUR version ") + VUR_VERSION);
        QCOMPARE(about.accessibleDescription(), TFormAbout::VersionText());
        // Drawn into the lower right corner of the picture, nowhere else.
        const QImage plain = AboutPicture(320, 240);
        const QImage shown = about.Picture().convertToFormat(plain.format());
        QVERIFY(shown.copy(160, 220, 160, 20) != plain.copy(160, 220, 160, 20));
        QCOMPARE(shown.copy(0, 0, 320, 200), plain.copy(0, 0, 320, 200));
    }

    void rowsWrapAsTheFigureWalks() {
        TFormAbout about;
        QCOMPARE(about.width(), 320);
        QCOMPARE(about.height(), 240);
        QCOMPARE(about.Walker().size(), QSize(68, 69));
        QCOMPARE(about.SpriteX, 0);
        QCOMPARE(about.SpriteY, 0);
        QCOMPARE(about.Timer->interval(), 10);
        QVERIFY(!about.Timer->isActive());

        QList<int> rowStarts{about.SpriteY};
        QList<int> startX{about.SpriteX};
        QList<int> intervals{about.Timer->interval()};
        while (rowStarts.size() < 8) {
            const int y = about.SpriteY;
            about.TimerTimer();
            if (about.SpriteY != y) {
                rowStarts << about.SpriteY;
                startX << about.SpriteX;
                intervals << about.Timer->interval();
            }
        }
        QCOMPARE(rowStarts, (QList<int>{0, 69, 138, 207, 36, 105, 174, 3}));
        QCOMPARE(startX, (QList<int>{0, -68, -68, -68, -68, -68, -68, -68}));
        QCOMPARE(intervals, (QList<int>{10, 26, 10, 26, 10, 26, 10, 26}));
    }

    // The figure steps one pixel down and up again every 8 pixels of travel,
    // also left of the edge; it is drawn into the picture, which keeps it.
    void theFigureIsDrawnIntoThePictureAndBobs() {
        const struct {
            int X, Y, DrawnAtY;
        } cases[] = {{0, 0, 0}, {7, 0, 0}, {8, 0, 1}, {15, 69, 70}, {16, 69, 69},
                     {-68, 36, 37}, {-65, 36, 37}, {-64, 36, 36}, {-1, 3, 4}, {300, 207, 208}};
        for (const auto& c : cases) {
            TFormAbout about;
            QImage expected = about.Picture();
            {
                QPainter p(&expected);
                p.drawImage(c.X, c.DrawnAtY, about.Walker());
            }
            about.SpriteX = c.X;
            about.SpriteY = c.Y;
            about.TimerTimer();
            QVERIFY2(about.Picture() == expected, qPrintable(QString::number(c.X)));
            QCOMPARE(about.SpriteX, c.X + 1);
        }
        TFormAbout about;
        for (int i = 0; i < 100; ++i) about.TimerTimer();
        // The trail stays behind the figure, which is now at x 100.
        QVERIFY(about.Picture().pixel(20, 34) != TFormAbout().Picture().pixel(20, 34));
    }

    void designatedKeyTogglesAndOtherKeysClose() {
        TFormAbout about;
        about.show();
        QTest::keyClick(&about, Qt::Key_K);
        QVERIFY(about.Timer->isActive());
        QVERIFY(about.isVisible());
        QTRY_VERIFY(about.SpriteX > 0);  // it walks while the timer runs
        QTest::keyClick(&about, Qt::Key_K, Qt::ShiftModifier);  // either case
        QVERIFY(!about.Timer->isActive());
        const int x = about.SpriteX;
        QTest::qWait(50);
        QCOMPARE(about.SpriteX, x);  // stopped where it was
        QTest::keyClick(&about, Qt::Key_Shift);  // no character: not a key press
        QVERIFY(about.isVisible());
        QTest::keyClick(&about, Qt::Key_A);
        QVERIFY(!about.isVisible());

        about.show();
        QTest::mouseClick(&about, Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(!about.isVisible());
        QCOMPARE(about.SpriteX, x);  // the walk's state outlives the showing
    }
};

QTEST_MAIN(TAboutTest)
#include "about_test.moc"
