// Text colours against light and dark palettes: the contrast ratio, the red of an overdue
// date on a card and the warning of the startup dialog.
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <cstdlib>

#include "item_delegates.hpp"
#include "readable_colour.hpp"

using namespace tallyloom;

namespace {

// A light palette as most desktops ship it, and a dark one as Breeze Dark and Adwaita
// dark have it.
QPalette light_palette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor("#efefef"));
    p.setColor(QPalette::Base, QColor("#ffffff"));
    p.setColor(QPalette::Text, QColor("#000000"));
    p.setColor(QPalette::WindowText, QColor("#000000"));
    return p;
}

QPalette dark_palette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor("#353535"));
    p.setColor(QPalette::Base, QColor("#2a2a2a"));
    p.setColor(QPalette::Text, QColor("#eeeeee"));
    p.setColor(QPalette::WindowText, QColor("#eeeeee"));
    p.setColor(QPalette::PlaceholderText, QColor("#aaaaaa"));
    p.setColor(QPalette::Mid, QColor("#555555"));
    return p;
}

}  // namespace

TEST(ReadableColour, ContrastRatioAsTheGuidelinesDefineIt) {
    EXPECT_NEAR(contrast_ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(QColor("#777777"), QColor("#777777")), 1.0, 1e-9);
    // The two colours that were unreadable on a dark palette.
    EXPECT_NEAR(contrast_ratio(QColor("#c62828"), Qt::white), 5.62, 0.01);
    EXPECT_NEAR(contrast_ratio(QColor("#c62828"), QColor("#2a2a2a")), 2.55, 0.01);
    EXPECT_NEAR(contrast_ratio(QColor("#8b0000"), QColor("#353535")), 1.23, 0.01);
    EXPECT_NEAR(contrast_ratio(QColor("#767676"), Qt::white), 4.54, 0.01);
}

TEST(ReadableColour, KeepsAReadableColourAndMovesAnUnreadableOneJustFarEnough) {
    struct Case {
        const char* wanted;
        const char* background;
    };
    const Case cases[] = {
        {"#c62828", "#ffffff"}, {"#c62828", "#efefef"}, {"#c62828", "#2a2a2a"}, {"#c62828", "#000000"},
        {"#8b0000", "#efefef"}, {"#8b0000", "#353535"}, {"#8b0000", "#1e1e1e"}, {"#8b0000", "#31363b"},
        {"#ff8a80", "#ffffff"}, {"#ff8a80", "#fdf6e3"}, {"#c62828", "#c62828"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wanted) + " on " + c.background);
        const QColor wanted(c.wanted);
        const QColor background(c.background);
        const QColor chosen = readable_colour(wanted, background);
        EXPECT_GE(contrast_ratio(chosen, background), kReadableContrast);
        if (contrast_ratio(wanted, background) >= kReadableContrast) {
            EXPECT_EQ(chosen, wanted);
            continue;
        }
        // Still red, lighter on a dark background and darker on a light one ...
        EXPECT_NEAR(chosen.toHsl().hslHueF(), wanted.toHsl().hslHueF(), 0.01);
        const bool dark = relative_luminance(background) < 0.18;
        if (dark) EXPECT_GT(chosen.lightnessF(), wanted.lightnessF());
        else EXPECT_LT(chosen.lightnessF(), wanted.lightnessF());
        // ... and no further than it takes: a step back is not enough any more.
        const QColor nearer = QColor::fromHslF(chosen.toHsl().hslHueF(), chosen.toHsl().hslSaturationF(),
                                               chosen.lightnessF() + (dark ? -0.01f : 0.01f));
        EXPECT_LT(contrast_ratio(nearer, background), kReadableContrast);
    }
    // A background no shade of red can reach 4.5:1 against gets the most contrasting one.
    const QColor grey("#6e6e6e");
    const QColor best = readable_colour(QColor("#c62828"), grey);
    EXPECT_GE(contrast_ratio(best, grey), contrast_ratio(QColor("#c62828"), grey));
}

TEST(ReadableColour, OverdueDateOnLightAndDarkCards) {
    EXPECT_EQ(CardDelegate::overdue_colour(light_palette()), QColor("#c62828"));
    const QColor on_dark = CardDelegate::overdue_colour(dark_palette());
    EXPECT_GE(contrast_ratio(on_dark, dark_palette().color(QPalette::Base)), kReadableContrast);
    EXPECT_GT(on_dark.red(), on_dark.green() + 40);  // still a red

    // The card is drawn with it: paint an overdue card on a dark palette.
    QListWidget list;
    list.setPalette(dark_palette());
    list.resize(320, 200);
    CardDelegate delegate({});
    list.setItemDelegate(&delegate);
    auto* card = new QListWidgetItem("T1: Overdue", &list);
    card->setData(CardDelegate::DesiredEndRole, "2024-05-01 09:00");
    card->setData(CardDelegate::CardDateRole, "Due 2024-05-01 09:00");
    card->setData(CardDelegate::OverdueRole, true);
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.palette = dark_palette();
    option.widget = &list;
    option.rect = QRect(0, 0, 300, delegate.sizeHint(option, list.model()->index(0, 0)).height());
    option.state &= ~QStyle::State_Selected;
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        delegate.paint(&painter, option, list.model()->index(0, 0));
    }
    // Smoothed glyph edges blend into the card; the strokes themselves have the colour.
    const auto close = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    int readable = 0;
    int old_red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (close(pixel, on_dark.rgb())) ++readable;
            if (close(pixel, QColor("#c62828").rgb())) ++old_red;
        }
    }
    EXPECT_GT(readable, 0);
    EXPECT_EQ(old_red, 0);
    list.setItemDelegate(nullptr);
}
