/*
 * Turns dialog units into whole pixels: ForFont measures the two base units of a font, and X, Y
 * and Rect scale by them.
 */
#include "window/dialog_units.h"

#include <QFontMetricsF>
#include <QStringList>
#include <cmath>

QFont DialogFont()
{
    // The original face where someone has it, otherwise the sans serif that
    // every Debian desktop carries.
    QFont font(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")}, 8);
    // Steers the choice towards a sans serif when neither family is installed.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogUnits DialogUnits::ForFont(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double average
        = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    return DialogUnits(average, metrics.height());
}

// Halves round away from zero: with a base of 6, 7 units are 10.5 pixels and become 11.
int DialogUnits::X(int units) const { return static_cast<int>(std::lround(units * m_baseX / 4.0)); }

int DialogUnits::Y(int units) const { return static_cast<int>(std::lround(units * m_baseY / 8.0)); }

QRect DialogUnits::Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }
