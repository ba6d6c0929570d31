#pragma once
// Dialog templates measure in dialog units: a quarter of the dialog font's
// average character width across, an eighth of its height down. Converting
// with the font actually used keeps the proportions of text and controls
// whatever font stands in and however large the screen draws it.

#include <QFont>
#include <QRect>

// "MS Sans Serif", 8 points, or the font that stands in for it here.
QFont DialogFont();

class DialogUnits {
public:
    // Base units of a font: the average width of the 52 Latin letters and
    // the font's height, in device-independent pixels. Qt multiplies these by
    // the screen's device pixel ratio when it draws, as it does the font.
    static DialogUnits ForFont(const QFont& font);

    DialogUnits(double baseX, double baseY) : m_baseX(baseX), m_baseY(baseY) {}

    double BaseX() const { return m_baseX; }
    double BaseY() const { return m_baseY; }

    int X(int units) const;
    int Y(int units) const;
    // Each of the four numbers is converted on its own, as the templates'
    // own platform does.
    QRect Rect(int x, int y, int width, int height) const;

private:
    double m_baseX;
    double m_baseY;
};
