#include "window/zone_order.h"

#include <QCollator>
#include <QLocale>

bool ZoneNameLess(const QString& a, const QString& b)
{
    // ICU's root order, which Qt's collator takes from ICU's own data (no
    // locale needs to be generated on the system): ё beside е, and Latin
    // names before Cyrillic ones, as the platform's list box has always
    // sorted them. The Russian tailoring would put Cyrillic first. English
    // has no tailoring of its own. Used on the window's thread only.
    static QCollator collator = [] {
        QCollator root{QLocale(QLocale::English, QLocale::UnitedStates)};
        root.setCaseSensitivity(Qt::CaseInsensitive);
        return root;
    }();
    const int order = collator.compare(a, b);
    // Names that differ only in letter case still keep one fixed order.
    return order != 0 ? order < 0 : a < b;
}
