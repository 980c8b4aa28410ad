/*
 * Checks CachedScrollBarStyle, a scroll bar style that keeps the groove it has drawn and reuses
 * it. The images must match the application style pixel for pixel, and the groove may be redrawn
 * only when the bar's look changes. GrooveCounter proxies a fresh copy of the application's style
 * and counts groove draws. setUp gives every bar the same size, range and page step.
 */
#include "Pellmar/views/kit/CachedScrollBarStyle.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

namespace {

// The application's style, counting the grooves it draws.
class GrooveCounter : public QProxyStyle {
public:
    // A new instance of the application style, made by name, so the proxy wraps its own copy
    // rather than QApplication::style().
    GrooveCounter() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override
    {
        if (control == CC_ScrollBar && option->subControls.testFlag(SC_ScrollBarGroove))
            ++grooves;
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    // Mutable because drawComplexControl is a const override.
    mutable int grooves = 0;
};

// A long view's vertical scroll bar at `value`.
void setUp(QScrollBar& bar, int value)
{
    bar.resize(16, 400);
    bar.setRange(0, 100'000);
    bar.setPageStep(700);
    bar.setValue(value);
}

TEST(CachedScrollBarStyleTest, DrawsTheScrollBarAsItsStyleDoes)
{
    const struct {
        int value;
        bool enabled;
    } cases[] = {{0, true}, {50'000, true}, {100'000, true}, {30'000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << (c.enabled ? "" : " disabled"));
        CachedScrollBarStyle style;
        QScrollBar plain;
        QScrollBar cached;
        cached.setStyle(&style);
        for (QScrollBar* bar : {&plain, &cached}) {
            setUp(*bar, c.value);
            bar->setEnabled(c.enabled);
        }
        // Once from nothing, once over a groove kept from another value.
        EXPECT_EQ(cached.grab().toImage(), plain.grab().toImage());
        cached.setValue(c.value == 0 ? 1 : 0);
        cached.grab();
        cached.setValue(c.value);
        EXPECT_EQ(cached.grab().toImage(), plain.grab().toImage());
    }
}

TEST(CachedScrollBarStyleTest, TheGrooveIsDrawnAgainOnlyWhenItsLookChanges)
{
    auto* counter = new GrooveCounter;
    CachedScrollBarStyle style(counter);
    QScrollBar bar;
    bar.setStyle(&style);
    setUp(bar, 0);
    // Twenty values and twenty grabs at one size, yet only the first grab may draw the groove.
    for (int value = 0; value < 20'000; value += 1'000) {
        bar.setValue(value);
        bar.grab();
    }
    EXPECT_EQ(counter->grooves, 1);

    bar.resize(16, 300);
    bar.grab();
    bar.setEnabled(false);
    bar.grab();
    // A new height and the disabled state each change the look, so each costs one more groove: 3.
    EXPECT_EQ(counter->grooves, 3);
}

} // namespace
