/*
 * Lays out a fixed-size pane of labels, a read-only text, a drawn picture and one button. The
 * constructor takes the pixmap from picture() and the text of the version from version(), then
 * hands the widgets to a grid layout, which makes the pane their parent and so their owner.
 * Pressing the button just emits closeRequested; closing is left to whoever is connected to it.
 */
#include "ui/admin/aboutpanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// A drop of water over a house: what the office bills for, drawn so it stays sharp.
QPixmap picture(QSize size) {
    QPixmap p(size);
    p.fill(Qt::white);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // Shapes are placed by fractions of the size: at 96 by 96 the roof's tip (0.50, 0.38) falls at
    // about (48, 36.5). Later fills cover earlier ones, so the order of drawing matters.
    const qreal w = size.width(), h = size.height();
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0xe8, 0xf2, 0xfb));
    sky.setColorAt(1, Qt::white);
    g.fillRect(p.rect(), sky);
    // the house
    QPainterPath house;
    house.moveTo(w * 0.18, h * 0.62);
    house.lineTo(w * 0.50, h * 0.38);
    house.lineTo(w * 0.82, h * 0.62);
    house.closeSubpath();
    g.fillPath(house, QColor(0xb0, 0x3a, 0x2e));
    g.fillRect(QRectF(w * 0.26, h * 0.62, w * 0.48, h * 0.30), QColor(0xe9, 0xd8, 0xb4));
    g.fillRect(QRectF(w * 0.44, h * 0.72, w * 0.12, h * 0.20), QColor(0x6b, 0x4a, 0x2b));
    g.fillRect(QRectF(w * 0.31, h * 0.68, w * 0.09, h * 0.09), QColor(0x7f, 0xb3, 0xe0));
    g.fillRect(QRectF(w * 0.60, h * 0.68, w * 0.09, h * 0.09), QColor(0x7f, 0xb3, 0xe0));
    // the drop
    QPainterPath drop;
    const QPointF top(w * 0.5, h * 0.04);
    drop.moveTo(top);
    drop.cubicTo(w * 0.62, h * 0.18, w * 0.66, h * 0.24, w * 0.66, h * 0.28);
    // Angle 0 is the oval's right end (0.66, 0.28), where the first curve stopped; -180 runs
    // clockwise through the bottom to (0.34, 0.28), where the closing curve starts.
    drop.arcTo(QRectF(w * 0.34, h * 0.12, w * 0.32, h * 0.32), 0, -180);
    drop.cubicTo(w * 0.34, h * 0.24, w * 0.38, h * 0.18, top.x(), top.y());
    QLinearGradient water(w * 0.34, h * 0.1, w * 0.66, h * 0.44);
    water.setColorAt(0, QColor(0x7f, 0xc4, 0xf5));
    water.setColorAt(1, QColor(0x1f, 0x6f, 0xb8));
    g.fillPath(drop, water);
    g.setPen(QPen(QColor(0x44, 0x44, 0x44), 1));
    g.drawRect(p.rect().adjusted(0, 0, -1, -1));
    return p;
}

} // namespace

// TERVALA_VERSION must be a string literal, or QStringLiteral does not compile.
QString AboutPanel::version() {
    return QStringLiteral(TERVALA_VERSION);
}

AboutPanel::AboutPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(u"AboutPanel"_s);
    auto* name = new QLabel(u"Тервала"_s);
    name->setObjectName(u"AboutName"_s);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // The qualified call is needed: the local variable hides the method's name here.
    auto* version = new QLabel(AboutPanel::version());
    version->setObjectName(u"AboutVersion"_s);
    auto* comment = new QPlainTextEdit;
    comment->setObjectName(u"AboutComment"_s);
    comment->setReadOnly(true);
    comment->setPlainText(
        u"Учет абонентов, начисления, льготы, оплаты и сальдо коммунальных услуг.\n"
        u"Свободная программа проекта «Тервала» (C++ и Qt).\n"
        u"Если интересно, спросите администратора вашей организации."_s);
    // Height for the text's three lines: a line spacing of 16 gives 16 * 3 + 14 = 62 pixels.
    // Wrapping and the vertical scroll bar are turned off below, so a longer text needs a larger
    // factor.
    comment->setFixedHeight(comment->fontMetrics().lineSpacing() * 3 + 14);
    auto* image = new QLabel;
    image->setObjectName(u"AboutPicture"_s);
    image->setPixmap(picture(QSize(96, 96)));
    image->setFixedSize(96, 96);
    auto* ok = new QPushButton(u"О К"_s);
    ok->setObjectName(u"AboutOk"_s);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &AboutPanel::closeRequested);

    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(u"Наименование : "_s), 0, 0);
    g->addWidget(name, 0, 1);
    g->addWidget(new QLabel(u"Версия :"_s), 1, 0);
    g->addWidget(version, 1, 1);
    g->setRowMinimumHeight(2, 8);
    g->addWidget(new QLabel(u"Коментарий : "_s), 3, 0, Qt::AlignTop);
    g->addWidget(comment, 4, 0, 1, 3);
    g->addWidget(image, 0, 2, 4, 1, Qt::AlignRight | Qt::AlignTop);
    g->addWidget(ok, 5, 2, Qt::AlignRight);
    g->setColumnStretch(1, 1);
    comment->setLineWrapMode(QPlainTextEdit::NoWrap);
    comment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedSize(500, 230);
}
