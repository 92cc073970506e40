/*
 * Paints the main window's background once into a fixed-size pixmap: a vertical blue gradient, a
 * row of outlined envelopes, three tilted magazine covers, then the titles. drawCover draws each
 * cover in a rotated frame and restores the painter afterwards, so later drawing is unaffected.
 */
#include "shell/background.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace korbal::shell {

namespace {

// Moving the origin to the rectangle's centre makes the rotation turn the cover about its own
// middle; a translucent copy offset by (5, 6) forms the shadow.
void drawCover(QPainter& p, const QRectF& r, const QColor& color, const QString& title, qreal angle)
{
    p.save();
    p.translate(r.center());
    p.rotate(angle);
    const QRectF cover(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(cover.translated(5, 6), 4, 4);
    p.setBrush(QColor(250, 248, 240));
    p.drawRoundedRect(cover, 4, 4);
    const QRectF band(cover.left(), cover.top(), cover.width(), cover.height() * 0.22);
    p.setBrush(color);
    p.drawRect(band);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("DejaVu Sans"), 13, QFont::Bold);
    p.setFont(f);
    p.drawText(band, Qt::AlignCenter, title);
    p.setPen(QPen(QColor(170, 170, 170), 3));
    for (int i = 0; i < 6; ++i) {
        const qreal y = band.bottom() + 18 + i * 16;
        p.drawLine(QPointF(cover.left() + 14, y), QPointF(cover.right() - 14 - (i % 3) * 18, y));
    }
    p.restore();
}

} // namespace

QPixmap backgroundPicture()
{
    QPixmap pixmap(BackgroundWidth, BackgroundHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, BackgroundHeight);
    sky.setColorAt(0, QColor(22, 58, 112));
    sky.setColorAt(1, QColor(96, 150, 205));
    p.fillRect(pixmap.rect(), sky);

    // Envelopes flying across, for the mailing side of the work.
    p.setPen(QPen(QColor(255, 255, 255, 90), 2));
    p.setBrush(Qt::NoBrush);
    // Seven envelopes 85 pixels apart, x from 30 to 540; i % 3 staggers them at y 40, 68 and 96,
    // and the two diagonals meeting 4 pixels below the centre draw the flap.
    for (int i = 0; i < 7; ++i) {
        const QRectF env(30 + i * 85, 40 + (i % 3) * 28, 46, 30);
        p.drawRect(env);
        p.drawLine(env.topLeft(), QPointF(env.center().x(), env.center().y() + 4));
        p.drawLine(env.topRight(), QPointF(env.center().x(), env.center().y() + 4));
    }

    drawCover(p, QRectF(330, 150, 150, 200), QColor(180, 40, 50), QStringLiteral("REVUE"), -8);
    drawCover(p, QRectF(400, 140, 150, 200), QColor(40, 120, 70), QStringLiteral("MAGAZINE"), 4);
    drawCover(p, QRectF(465, 160, 150, 200), QColor(200, 130, 20), QStringLiteral("JOURNAL"), 12);

    p.setPen(Qt::white);
    QFont title(QStringLiteral("DejaVu Sans"), 26, QFont::Bold);
    p.setFont(title);
    p.drawText(QRectF(30, 170, 320, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Abonnements"));
    QFont sub(QStringLiteral("DejaVu Sans"), 12);
    p.setFont(sub);
    p.drawText(QRectF(32, 222, 320, 60), Qt::AlignLeft | Qt::TextWordWrap,
               QString::fromUtf8("Fichier des abonnés, commandes,\nrelances et routage"));
    p.setPen(QColor(255, 255, 255, 160));
    p.drawText(QRectF(32, BackgroundHeight - 40, 300, 24), Qt::AlignLeft, QStringLiteral("Version 2.9.5"));
    // Ends painting before the pixmap is returned.
    p.end();
    return pixmap;
}

} // namespace korbal::shell
